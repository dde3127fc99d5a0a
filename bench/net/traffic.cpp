// net_traffic: where the bytes of a simulated match go. Plays a match as velkor-sim does (same
// options, same seed, same match) and prints, per client and second, the bytes and packets each way
// with and without the transport's and the IP/UDP headers, the mean over the match and the highest
// window, and the messages the bytes are made of (poses by template, spawns by template, calls and
// variables by name, the framing), for the whole match and for the busiest window. Not a test.
//
//   net_traffic [velkor-sim options] [-window S] [-top N] [-whole]   (-whole: no pose deltas, to compare)
//   net_traffic -players 20 -duration 60 -loss 0.05 -jitter 20
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "sim/simulator.h"

namespace {

using Ledger = platform::NetworkManager::TrafficLedger;

// What an IPv4 and a UDP header add to every datagram.
constexpr double kIpUdpHeader = 28;

// Each value is a running sum over all clients, taken at one moment. A window or the whole match
// is the difference of two such snapshots, so the counters of the running match never need a
// reset. Figures become per client and per second only when printed.
struct Totals {
    double payloadDown = 0, payloadUp = 0;  // what the network layer handed the transport
    double wireDown = 0, wireUp = 0;        // with the transport's own headers
    double packetsDown = 0, packetsUp = 0;
    Ledger down, up;
};

// Merges a ledger into another with sign 1 and takes it away with -1. A kind that into lacks
// starts from a zero item, so new kinds can be merged freely. With -1, into must hold at least as
// much as from, because the result goes back into an unsigned field: a count of 10 less 4 gives 6.
void Add(Ledger& into, const Ledger& from, double sign) {
    for (const auto& [k, v] : from) {
        auto& item = into[k];
        // The sum is formed in double because the sign may be negative and the fields are
        // unsigned. Whole numbers stay exact in double up to 2^53.
        item.count =
            static_cast<uint64_t>(static_cast<double>(item.count) + sign * static_cast<double>(v.count));
        item.bytes =
            static_cast<uint64_t>(static_cast<double>(item.bytes) + sign * static_cast<double>(v.bytes));
    }
}

// The server's single ledger and payload counter already cover the way down to every client, while
// the way up has to be gathered from the bots one by one. The ledgers are copied, so a snapshot
// stays as it was while the match goes on.
Totals Read(sim::Simulator& s) {
    Totals t;
    auto& server = s.server().Get<platform::NetworkManager>();
    t.payloadDown = static_cast<double>(server.stats().payloadBytesSent);
    t.down = server.trafficLedger();
    for (size_t i = 0; i < s.botCount(); ++i) {
        auto& net = s.bot(i).Get<platform::NetworkManager>();
        const auto ts = net.transport().stats();
        t.wireDown += static_cast<double>(ts.bytesReceived);
        t.packetsDown += static_cast<double>(ts.packetsReceived);
        t.wireUp += static_cast<double>(ts.bytesSent);
        t.packetsUp += static_cast<double>(ts.packetsSent);
        t.payloadUp += static_cast<double>(net.stats().payloadBytesSent);
        // Kinds of the same name from different bots fall into one item: 3 calls from one bot and
        // 4 from another are listed as 7.
        Add(t.up, net.trafficLedger(), 1);
    }
    return t;
}

// b has to be the later snapshot. It starts from a copy of b, so a kind first seen within the
// window keeps its full figures, and a kind that was silent in it stays in the ledger with zero
// bytes.
Totals Minus(const Totals& b, const Totals& a) {
    Totals d = b;
    d.payloadDown -= a.payloadDown;
    d.payloadUp -= a.payloadUp;
    d.wireDown -= a.wireDown;
    d.wireUp -= a.wireUp;
    d.packetsDown -= a.packetsDown;
    d.packetsUp -= a.packetsUp;
    Add(d.down, a.down, -1);
    Add(d.up, a.up, -1);
    return d;
}

// perClientSecond is 1 / (clients * seconds). With 20 clients over 60 s it is 1/1200, so 2,400,000
// bytes print as 2000 B/s.
void PrintFigures(const char* title, const Totals& t, double perClientSecond) {
    // The IP/UDP cost is worked out from the packet count: 1000 wire bytes in 10 packets become
    // 1280.
    auto line = [&](const char* way, double payload, double wire, double packets) {
        std::printf(
            "    %-4s %6.0f B/s payload, %6.0f with the transport's headers, %6.0f with IP/UDP too; %5.1f "
            "packets/s\n",
            way, payload * perClientSecond, wire * perClientSecond,
            (wire + packets * kIpUdpHeader) * perClientSecond, packets * perClientSecond);
    };
    std::printf("  %s, per client:\n", title);
    line("down", t.payloadDown, t.wireDown, t.packetsDown);
    line("up", t.payloadUp, t.wireUp, t.packetsUp);
}

void PrintKinds(const char* way, const Ledger& ledger, double perClientSecond, double packets,
                double transport, size_t top) {
    // Copied to a vector because the rows are ordered by size, not by name, and the two header
    // rows must be sorted in among the messages.
    std::vector<std::pair<std::string, platform::NetworkManager::TrafficItem>> items(ledger.begin(),
                                                                                     ledger.end());
    // The datagrams' own costs, as lines of the same table.
    items.push_back(
        {"(transport headers)", {static_cast<uint64_t>(packets), static_cast<uint64_t>(transport)}});
    items.push_back({"(IP/UDP headers)",
                     {static_cast<uint64_t>(packets), static_cast<uint64_t>(packets * kIpUdpHeader)}});
    // Summed before the list is cut to top and with the header rows included, so the shares refer
    // to all bytes and the printed ones may add up to less than 100 %.
    double all = 0;
    for (const auto& [k, v] : items) all += static_cast<double>(v.bytes);
    std::sort(items.begin(), items.end(),
              [](const auto& a, const auto& b) { return a.second.bytes > b.second.bytes; });
    std::printf("    %s by kind (B/s per client, share, count/s, bytes each):\n", way);
    for (size_t i = 0; i < items.size() && i < top; ++i) {
        const auto& [k, v] = items[i];
        // Kinds left at zero by Minus sort to the end, so skipping them takes no place from a row
        // with bytes.
        if (v.bytes == 0) continue;
        std::printf("      %7.1f  %5.1f %%  %7.2f/s  %6.1f  %s\n",
                    static_cast<double>(v.bytes) * perClientSecond,
                    all > 0 ? 100.0 * static_cast<double>(v.bytes) / all : 0.0,
                    static_cast<double>(v.count) * perClientSecond,
                    v.count ? static_cast<double>(v.bytes) / static_cast<double>(v.count) : 0.0, k.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    double window = 5;
    size_t top = 16;
    bool whole = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-whole") {
            whole = true;
            continue;
        }
        // Without a value after it, the option falls through to the simulator's own parser with
        // the other arguments.
        if ((a == "-window" || a == "-top") && i + 1 < argc) {
            const double v = std::atof(argv[++i]);
            // atof gives 0 for text that is no number, so this test catches that as well as zero
            // and negatives; written as a negation it also rejects NaN. A fractional -top is cut
            // down, 2.9 to 2.
            if (!(v > 0)) {
                std::fprintf(stderr, "net_traffic: invalid value for %s: \"%s\"\n", a.c_str(), argv[i]);
                return 2;
            }
            if (a == "-window")
                window = v;
            else
                top = static_cast<size_t>(v);
            continue;
        }
        args.push_back(a);
    }
    std::string error;
    auto options = sim::ParseSimOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "net_traffic: %s\n", error.c_str());
        return 2;
    }
    if (options->help || options->check) {
        std::fputs("usage: net_traffic [velkor-sim options] [-window S (5)] [-top N (16)] [-whole]\n",
                   stdout);
        return 0;
    }
    options->eventsPath.clear();
    platform::Log::SetConsoleEnabled(false);
    sim::Simulator s(*options, nullptr);
    // The ledgers are switched on at both ends before the first Read, since the down kinds come
    // from the server and the up kinds from the bots.
    s.server().Get<platform::NetworkManager>().SetTrafficLedger(true);
    s.server().Get<platform::NetworkManager>().config.poseDeltas = !whole;
    for (size_t i = 0; i < s.botCount(); ++i) s.bot(i).Get<platform::NetworkManager>().SetTrafficLedger(true);

    const double start = s.now();
    // first stays as the baseline of the whole match, while last moves on to the end of each
    // closed window.
    Totals first = Read(s), last = first, peak;
    // Starting below zero lets the first window become the peak even if it carried nothing.
    double peakDown = -1, peakUp = -1, peakUpWire = 0;
    // The first window holds the joins and their snapshots; the match's own peaks come after.
    double laterPeakDown = 0, laterPeakUp = 0;
    double peakAt = 0;
    int windows = 0;
    // Advanced by whole windows rather than set from the current time, so a step that overshoots a
    // boundary does not shift the later ones.
    double next = start + window;
    // The small tolerance absorbs the rounding of many added steps; without it a clock at
    // 59.9999999999 would run one step past a 60 s match.
    while (s.now() - start < options->duration - 1e-9) {
        s.Step();
        // Only full windows are compared. A match of 62 s with 5 s windows closes 12 of them, and
        // the last 2 s count in the whole-match figures alone.
        if (s.now() + 1e-9 < next) continue;
        const Totals now = Read(s);
        const Totals d = Minus(now, last);
        const double down = d.wireDown + d.packetsDown * kIpUdpHeader;
        const double up = d.wireUp + d.packetsUp * kIpUdpHeader;
        // The entire difference is kept for the way down because its breakdown is printed at the
        // end; for the way up the byte figures are enough.
        if (down > peakDown) {
            peakDown = down;
            peak = d;
            peakAt = s.now() - start;
        }
        if (up > peakUp) {
            peakUp = up;
            peakUpWire = d.wireUp;
        }
        // windows is raised after this test, so it is still 0 while the first window is handled.
        if (windows > 0) {
            laterPeakDown = std::max(laterPeakDown, down);
            laterPeakUp = std::max(laterPeakUp, up);
        }
        last = now;
        ++windows;
        next += window;
    }
    // Read afresh rather than taken from last, so the rest after the last full window is included.
    const Totals all = Minus(Read(s), first);
    // At least 1, so that a match without bots does not divide by zero.
    const double clients = static_cast<double>(std::max<size_t>(1, s.botCount()));
    const double seconds = s.now() - start;
    std::printf(
        "net_traffic: %s on %s, %d players, seed %llu, %.0f s, loss %.3f, jitter %.0f ms, latency %.0f ms\n",
        options->mode.c_str(), options->map.c_str(), options->players,
        static_cast<unsigned long long>(options->seed), seconds, options->conditions.loss,
        options->conditions.jitter * 1e3, options->conditions.latency * 1e3);
    // The whole match is divided by the time that really passed in it, a window by its nominal
    // length: 20 clients and 5 s give a factor of 1/100.
    const double perAll = 1.0 / (clients * seconds), perWindow = 1.0 / (clients * window);
    PrintFigures("whole match", all, perAll);
    PrintKinds("down", all.down, perAll, all.packetsDown, all.wireDown - all.payloadDown, top);
    PrintKinds("up", all.up, perAll, all.packetsUp, all.wireUp - all.payloadUp, top);
    // The means include the IP/UDP headers as the peaks do, so that the ratios below compare like
    // with like.
    const double meanDown = (all.wireDown + all.packetsDown * kIpUdpHeader) * perAll;
    const double meanUp = (all.wireUp + all.packetsUp * kIpUdpHeader) * perAll;
    std::printf(
        "  highest %.0f-s window of %d, with IP/UDP headers: down %.0f B/s (%.2fx the mean, ending at %.0f "
        "s), "
        "up %.0f B/s (%.2fx; %.0f without IP/UDP)\n",
        window, windows, peakDown * perWindow, meanDown > 0 ? peakDown * perWindow / meanDown : 0, peakAt,
        peakUp * perWindow, meanUp > 0 ? peakUp * perWindow / meanUp : 0, peakUpWire * perWindow);
    std::printf(
        "  highest window after the first (the joins), with IP/UDP headers: down %.0f B/s (%.2fx), up %.0f "
        "B/s (%.2fx)\n",
        laterPeakDown * perWindow, meanDown > 0 ? laterPeakDown * perWindow / meanDown : 0,
        laterPeakUp * perWindow, meanUp > 0 ? laterPeakUp * perWindow / meanUp : 0);
    // A match shorter than one window closes none, and peak is then still empty.
    if (windows > 0) {
        PrintFigures("the busiest window down", peak, perWindow);
        PrintKinds("down", peak.down, perWindow, peak.packetsDown, peak.wireDown - peak.payloadDown, top);
    }
    return 0;
}
