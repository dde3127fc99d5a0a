// velkor-sim: placeholder until the tool lands.
int main() { return 0; }
