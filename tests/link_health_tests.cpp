// Link health: the measured arrival rate against the stated one, the nearest converter rate,
// the notice raised once per change, the line counters of a pty skipped, recorder's closing
// line. The programs run headless; the pty converter tool gives a real serial device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/backlog_gate.h"
#include "link/link_health.h"
#include "machine/machine.h"
#include "machine/serial.h"
#include "machine/serial_backend.h"
#include "screen_readback.h"
#include "test_support.h"

namespace dsp {
namespace {

using test::read_file;
using test::run;
using test::RunResult;
using test::TempDir;

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(LinkHealthArithmetic, NearestRateAndTheThreePerCentRule) {
    struct Case {
        double measured_hz, nearest_hz;
    };
    for (const Case& c : std::vector<Case>{{10000, 10000}, {9000, 10000}, {7000, 1000000.0 / 140.0},
                                           {2600, 2500}, {1700, 2500}, {1400, 1000}, {5, 1000}})
        EXPECT_EQ(nearest_converter_rate(c.measured_hz), c.nearest_hz) << c.measured_hz;
    EXPECT_FALSE(rates_disagree(10290, 10000));
    EXPECT_TRUE(rates_disagree(10310, 10000));
    EXPECT_TRUE(rates_disagree(9690, 10000));
    EXPECT_EQ(rate_words(1000000.0 / 140.0), "7143");
}

// A converter running steadily about 3 % slow, measured a little above and below the line:
// one notice, up beyond 3 % off, down only within 2 %.
TEST(LinkHealthArithmetic, TheRateNoticeHasHysteresis) {
    struct Case {
        std::vector<double> measured_hz;  // against 10000 stated
        int notices;
        bool up_at_end;
    };
    const Case cases[] = {
        {{9700, 9690, 9710, 9702, 9695, 9720, 9705, 9698, 9760}, 1, true},
        {{10000, 9710, 9790, 10100, 10290}, 0, false},  // never beyond 3 %
        {{9650, 9790, 9810, 9800, 9660}, 2, true},      // back within 2 %, then off again
        {{10350, 10250, 10199}, 1, false},
    };
    for (const Case& c : cases) {
        bool up = false;
        int notices = 0;
        for (double hz : c.measured_hz) {
            const bool now = rate_notice_stays_up(up, hz, 10000);
            notices += now && !up;
            up = now;
        }
        EXPECT_EQ(notices, c.notices) << c.measured_hz.front();
        EXPECT_EQ(up, c.up_at_end) << c.measured_hz.front();
    }
}

// Reads of a source as (bytes, time); bytes -1 is a port open.
TEST(LinkHealthArithmetic, OnlySteadyReceptionCounts) {
    using Reads = std::vector<std::pair<double, double>>;
    // count reads of `bytes` every 0.25 s after time_s
    const auto every_quarter = [](Reads reads, double bytes, int count, double time_s) {
        for (int i = 1; i <= count; ++i) reads.push_back({bytes, time_s + 0.25 * i});
        return reads;
    };
    struct Case {
        const char* what;
        Reads reads;
        double rate_hz;  // of the first completed window, 0 for none
    };
    const std::vector<Case> cases{
        {"a steady stream; the first read's bytes arrived before it", every_quarter({{900, 0}}, 250, 12, 0), 1000},
        {"under 3 s of reception", every_quarter({{900, 0}}, 250, 11, 0), 0},
        {"the closed port between blocks never counts",
         {{-1, 0}, {9, 0}, {1000, 0.4}, {1000, 0.8}, {-1, 0}, {9, 5}, {1000, 5.4}, {1000, 5.8}, {-1, 0},
          {9, 9}, {1000, 9.4}, {1000, 9.8}, {-1, 0}, {9, 20}, {1000, 20.4}, {1000, 20.8}},
         2500},
        {"a read after a long step starts again", every_quarter({{1, 0}, {100, 0.1}, {100, 0.2}, {5000, 2.2}}, 250, 12, 2.2),
         1000},
    };
    for (const Case& c : cases) {
        ReceptionMeter meter;
        double rate_hz = 0;
        for (auto [bytes, time_s] : c.reads) {
            if (bytes < 0) {
                meter.start_span();
            } else if (meter.add(std::uint64_t(bytes), time_s) && rate_hz == 0) {
                rate_hz = meter.window_rate_hz();
            }
        }
        EXPECT_NEAR(rate_hz, c.rate_hz, 1e-6) << c.what;
    }
}

// A new connection's reads: the backlog is dropped and the stream goes on from the first read
// 0.2 s after it at the line's pace; a source that never calms down is taken after 0.5 s.
TEST(LinkHealthArithmetic, TheBacklogGateOpensAtTheLivePace) {
    using Reads = std::vector<std::pair<std::uint64_t, double>>;
    // count reads of `bytes` every step_s after time_s
    const auto every = [](Reads reads, std::uint64_t bytes, double step_s, int count, double time_s) {
        for (int i = 1; i <= count; ++i) reads.push_back({bytes, time_s + step_s * i});
        return reads;
    };
    struct Case {
        const char* what;
        Reads reads;
        int first_live;  // the index of the first read passed on, -1 for none
    };
    const std::vector<Case> cases{
        {"a live pty: 21 bytes every 2.1 ms", every({}, 21, 0.0021, 120, 0), 96},
        {"a USB adapter behind the server: 160 bytes every 16 ms", every({}, 160, 0.016, 20, 0), 13},
        {"20 KiB of backlog in 2 ms, then the live stream",
         every(every({{1152, 0}}, 4096, 0.0005, 4, 0), 21, 0.0021, 120, 0.002), 4 + 96},
        {"a backlog that trickles on for 8 ms",
         every(every({{18496, 0}}, 480, 0.002, 4, 0), 21, 0.0021, 120, 0.008), 4 + 96},
        {"the backlog's last bytes 60 ms after the rest", every({{20480, 0}, {32, 0.06}}, 21, 0.0021, 120, 0.06), 68},
        {"a flood: taken after 0.5 s", every({}, 65536, 0.011, 80, 0), 46},
        {"nothing but the first read", {{20000, 0}}, -1},
    };
    for (const Case& c : cases) {
        BacklogGate gate;
        int first_live = -1;
        for (std::size_t i = 0; i < c.reads.size(); ++i)
            if (gate.admit(c.reads[i].first, c.reads[i].second) && first_live < 0) first_live = int(i);
        EXPECT_EQ(first_live, c.first_live) << c.what;
    }
}

// A stored file paced at 2500 bytes/s read by linev told 10000 at the rate menu gives one
// notice with both rates and the nearest converter rate; paced at 10000 it gives none.
TEST(LinkHealthLinev, APacedFileAgainstTheRateMenu) {
    TempDir dir;
    test::write_file(dir.file("noise.dat"), std::string(8192, '\x80') + std::string(8192, '\x7f'));
    struct Case {
        const char* pace;
        const char* notice;  // "" for none
        const char* trace;
    };
    for (const Case& c : std::vector<Case>{
             {"2500", "file:noise.dat@2500: 2500 bytes/s, not 10000 as stated (nearest converter rate 2500)",
              "link 2500 bytes/s over 3.00 s, stated 10000, nearest 2500, line counters not offered"},
             {"10000", "", "link 10000 bytes/s over 3.00 s, stated 10000, nearest 10000, line counters not offered"}}) {
        const RunResult result = run("linev", {"quick"},
                                     {{"DSPCOM", std::string("file:noise.dat@") + c.pace},
                                      {"DSP_KEYS", "{Enter}{Enter}{wait 12}{Esc}"},
                                      {"DSP_TRACE", dir.file("trace")}},
                                     dir.path());
        ASSERT_EQ(result.exit_code, 0) << result.err;
        if (*c.notice) {
            EXPECT_EQ(count_of(result.err, c.notice), 1u) << result.err;  // once, not at every window
        } else {
            EXPECT_EQ(result.err.find("bytes/s"), std::string::npos) << result.err;
        }
        EXPECT_GE(count_of(read_file(dir.file("trace")), c.trace), 3u) << c.pace;
    }
}

// The same on a real serial device, where each block opens the port anew and its bytes are
// taken in one read after one sleep: the rate is still measured, and wrongly stated.
TEST(LinkHealthLinev, ThePtyConverterAgainstTheRateMenu) {
    if (!test::have_converter_tool()) GTEST_SKIP() << "dsp-converter not built";
    struct Case {
        const char* rate;
        bool notice;
    };
    for (const Case& c : {Case{"2500", true}, Case{"10000", false}}) {
        SCOPED_TRACE(c.rate);
        TempDir dir;
        test::PtyConverter converter({"--rate", c.rate});
        ASSERT_FALSE(converter.device().empty());
        const RunResult result = run("linev", {"quick"},
                                     {{"DSPCOM", converter.device()},
                                      {"DSP_KEYS", "{Enter}{Enter}{wait 10}{Esc}"},
                                      {"DSP_TRACE", dir.file("trace")}},
                                     dir.path(), "", 30);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        // The measured rate itself varies by a few bytes a second with the machine's load.
        const std::string notice = " bytes/s, not 10000 as stated (nearest converter rate 2500)";
        EXPECT_EQ(count_of(result.err, notice), c.notice ? 1u : 0u) << result.err;
        if (c.notice) {
            EXPECT_EQ(result.err.rfind(converter.device() + ": 2", result.err.find(notice)), 0u) << result.err;
        } else {
            EXPECT_EQ(result.err.find("bytes/s"), std::string::npos) << result.err;
        }
        const std::string nearest = std::string(", stated 10000, nearest ") + c.rate + ", line counters not offered";
        EXPECT_GE(count_of(read_file(dir.file("trace")), nearest), 1u);
    }
}

// recorder states no rate: a stream that is none of the converter's four is shown under the
// progress line and on standard error, and the closing line gives the bytes and the rate.
TEST(LinkHealthRecorder, ARateThatIsNoneOfTheConverters) {
    TempDir dir;
    test::write_file(dir.file("noise.dat"), std::string(4096, '\x80'));
    const RunResult result = run("recorder", {"rec"},
                                 {{"DSPCOM", "file:noise.dat@5000"}, {"DSP_KEYS", "{Enter}40000{Enter}"},
                                  {"DSP_SNAPSHOT", dir.file("end")}},
                                 dir.path());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string notice =
        "file:noise.dat@5000: 5000 bytes/s, none of the converter's rates (nearest 7143)";
    EXPECT_EQ(count_of(result.err, notice), 1u) << result.err;
    EXPECT_EQ(test::text_row(read_file(dir.file("end.txt")), 19).rfind(notice, 0), 0u);
    EXPECT_NE(result.err.find("Recorded 40001 samples in rec.dat: 40001 bytes taken at 5000 bytes/s, "
                              "line errors not counted"),
              std::string::npos)
        << result.err;
}

// A pseudo-terminal offers no line counters: they are skipped without error, the rate is
// measured all the same.
TEST(LinkHealthRecorder, CountersOnAPtyAreSkipped) {
    if (!test::have_converter_tool()) GTEST_SKIP() << "dsp-converter not built";
    TempDir dir;
    test::PtyConverter converter({"--rate", "10000"});
    ASSERT_FALSE(converter.device().empty());
    const RunResult result = run("recorder", {"rec"},
                                 {{"DSPCOM", converter.device()}, {"DSP_KEYS", "{Enter}35000{Enter}"},
                                  {"DSP_TRACE", dir.file("trace")}},
                                 dir.path(), "", 30);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err.find(": line errors"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(" bytes/s,"), result.err.find(" bytes/s, line errors not counted")) << result.err;
    EXPECT_NE(result.err.find("Recorded 35001 samples in rec.dat: 35001 bytes taken at "), std::string::npos);
    EXPECT_NE(result.err.find(" bytes/s, line errors not counted"), std::string::npos) << result.err;
    const std::string trace = read_file(dir.file("trace"));
    EXPECT_NE(trace.find(", stated none, nearest 10000, line counters not offered"), std::string::npos) << trace;
}

// A UART whose driver counts line errors (no such device on a test machine), fed to the link's
// health as the serial layer feeds it.
class CountingUart final : public SerialBackend {
public:
    LineErrorCounts counts;
    std::size_t waiting() override { return 0; }
    bool take(std::uint8_t&) override { return false; }
    std::uint8_t take_and_drop_rest() override { return 0; }
    void wait_for_data(int) override {}
    bool read_line_errors(LineErrorCounts& now) override {
        now = counts;
        return true;
    }
};

TEST(LinkHealthCounters, AnIncreaseIsReportedBesideTheSilenceNoticeAndCounted) {
    start_test_machine();
    CountingUart uart;
    uart.counts.framing = 5;  // counted since the driver loaded, before this run
    link_port_opened(uart, "COM1 (/dev/ttyS0)");
    double time_s = 0;
    const auto steady_window = [&] {  // 4 s of 10000 bytes/s, then the review that follows
        for (int read = 0; read < 40; ++read) note_reception(1000, time_s += 0.1);
        ASSERT_TRUE(link_review_due);
        review_link_health(uart);
    };
    testing::internal::CaptureStderr();
    show_silence_notice("no data arriving from COM1 (/dev/ttyS0)");
    uart.counts.framing = 7;
    uart.counts.overrun = 1;
    steady_window();
    const std::string errors = "COM1 (/dev/ttyS0): line errors 2 framing, 0 parity, 1 overrun, 0 buffer overrun";
    EXPECT_EQ(machine().notice, "no data arriving from COM1 (/dev/ttyS0); " + errors);
    steady_window();  // no new errors: their notice goes, the other stays
    EXPECT_EQ(machine().notice, "no data arriving from COM1 (/dev/ttyS0)");
    show_silence_notice("");
    EXPECT_EQ(machine().notice, "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), errors + "\n");
    const LinkSummary summary = link_summary();
    EXPECT_EQ(summary.words(), "at 10000 bytes/s, 3 LINE ERRORS (2 framing, 0 parity, 1 overrun, 0 buffer "
                               "overrun): samples may be corrupted or missing");
    start_test_machine();  // forgets this run's link
    EXPECT_FALSE(link_summary().errors_counted);
}

}  // namespace
}  // namespace dsp
