// velkor-directory: the reference directory service that dedicated servers register with.
#include "directory/service.h"

int main(int argc, char** argv) {
    return directory::Main(argc, argv);
}
