// Sound without the converter, as a user meets it: audio files made by sox read by recap
// and replayed as file: converters, recorder's WAV read back by soxi and Python's wave
// module, a sound input captured through SDL's disk driver (deterministic) and through a
// PulseAudio server the test starts itself, and the conversion's arithmetic (full scale to
// 0 .. 255, a tone above half the rate gone after resampling).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "background_program.h"
#include "files/sound_bytes.h"
#include "files/wav_writer.h"
#include "recording_wav.h"
#include "test_support.h"

namespace dsp {
namespace {

using test::read_file;
using test::run;
using test::RunResult;
using test::TempDir;
using test::write_file;

bool have(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command in dir; its standard output.
std::string shell(const std::string& dir, const std::string& command) {
    std::string output;
    FILE* pipe = popen(("cd '" + dir + "' && " + command).c_str(), "r");
    if (!pipe) return output;
    char piece[4096];
    for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, pipe)) > 0;) output.append(piece, got);
    pclose(pipe);
    return output;
}

// The rows of a DSP_SPECTRA CSV: the header, then the numbers of each row.
std::vector<std::vector<double>> csv_rows(const std::string& text) {
    std::vector<std::vector<double>> rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<double> row;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) row.push_back(std::atof(cell.c_str()));
        rows.push_back(row);
    }
    return rows;
}

// The bin of the largest power of a row (column 0 is the time).
int peak_bin(const std::vector<double>& row) {
    int best = 1;
    for (int b = 2; b < int(row.size()); ++b)
        if (row[std::size_t(b)] > row[std::size_t(best)]) best = b;
    return best - 1;
}

// A recording of two tones, made by sox, as 8-bit unsigned mono at 10000 S/s.
std::string two_tone_bytes(const TempDir& dir) {
    shell(dir.path(), "sox -n -r 10000 -b 8 -e unsigned -c 1 -t raw two.raw synth 2 sine 1000 sine 3300 vol 0.6");
    return read_file(dir.file("two.raw"));
}

constexpr const char* recap_pass_keys = "C{Enter}{Enter}HW{idle}N";

// A headless recap pass over FILE: its spectra CSV and its screen (BMP) at the end.
struct RecapPass {
    RunResult result;
    std::string spectra, screen;
};

RecapPass recap_pass(const TempDir& dir, const std::string& file, const std::string& tag) {
    RecapPass pass;
    pass.result = run("recap", {file},
                      {{"DSP_KEYS", recap_pass_keys}, {"DSP_SPECTRA", tag + ".csv"}, {"DSP_SNAPSHOT", tag + ".bmp"}},
                      dir.path());
    pass.spectra = read_file(dir.file(tag + ".csv"));
    pass.screen = read_file(dir.file(tag + ".bmp"));
    return pass;
}

// The screen without its bottom text row (which names the file): a 640 x 480 4-bit BMP
// stores its rows bottom up, 320 bytes each, after a 118-byte header.
std::string picture_above_bottom_row(const std::string& bmp) {
    constexpr std::size_t header = 118, row_bytes = 320, text_rows = 16;
    return bmp.size() > header + row_bytes * text_rows ? bmp.substr(header + row_bytes * text_rows) : "";
}

TEST(AudioFiles, WavAndFlacGiveRecapThePassOfTheDatOggItsTones) {
    if (!have("sox")) GTEST_SKIP() << "needs sox";
    TempDir dir;
    write_file(dir.file("take.dat"), two_tone_bytes(dir));
    shell(dir.path(), "sox -r 10000 -b 8 -e unsigned -c 1 -t raw two.raw take.wav && "
                      "sox take.wav -b 16 take.flac && sox take.wav -c 2 -r 10000 take.ogg");
    const RecapPass dat = recap_pass(dir, "take.dat", "dat");
    ASSERT_EQ(dat.result.exit_code, 0) << dat.result.err;
    ASSERT_FALSE(dat.spectra.empty());
    ASSERT_FALSE(picture_above_bottom_row(dat.screen).empty());
    for (const char* lossless : {"take.wav", "take.flac"}) {
        const RecapPass audio = recap_pass(dir, lossless, lossless);
        EXPECT_EQ(audio.result.exit_code, 0) << lossless << ": " << audio.result.err;
        EXPECT_EQ(audio.spectra, dat.spectra) << lossless;
        EXPECT_EQ(picture_above_bottom_row(audio.screen), picture_above_bottom_row(dat.screen)) << lossless;
    }
    // Vorbis is lossy: the same blocks and the same tones, not the same numbers.
    const RecapPass ogg = recap_pass(dir, "take.ogg", "ogg");
    EXPECT_EQ(ogg.result.exit_code, 0) << ogg.result.err;
    const auto dat_rows = csv_rows(dat.spectra), ogg_rows = csv_rows(ogg.spectra);
    ASSERT_EQ(ogg_rows.size(), dat_rows.size());
    for (std::size_t r = 0; r < dat_rows.size(); ++r) EXPECT_EQ(peak_bin(ogg_rows[r]), peak_bin(dat_rows[r])) << r;
}

TEST(AudioFiles, RecapTakesTheRateFromTheFile) {
    if (!have("sox")) GTEST_SKIP() << "needs sox";
    TempDir dir;
    shell(dir.path(), "sox -n -r 8000 -b 16 -c 1 take.wav synth 1 sine 1000");
    // The prompt shows the file's rate; Enter takes it (a bin of 8000 / 512 Hz).
    const RunResult pass =
        run("recap", {"take.wav"}, {{"DSP_KEYS", recap_pass_keys}, {"DSP_SPECTRA", "p.csv"}}, dir.path());
    EXPECT_EQ(pass.exit_code, 0) << pass.err;
    EXPECT_EQ(read_file(dir.file("p.csv")).substr(0, 18), "time_s,0,15.625,31");
    // The prompt says so.
    const RunResult shown =
        run("recap", {"take.wav"}, {{"DSP_KEYS", "C{snap prompt}{Enter}{Enter}HW{idle}N"}}, dir.path());
    EXPECT_NE(read_file(dir.file("prompt.txt")).find("Sampling rate (8000)"), std::string::npos) << shown.err;
    // --image takes it too, unless --rate says otherwise.
    for (const auto& [out, rate] : std::vector<std::pair<std::string, std::string>>{
             {"own.png", ""}, {"said.png", "8000"}, {"other.png", "10000"}}) {
        std::vector<std::string> args{"--image", out};
        if (!rate.empty()) args.insert(args.end(), {"--rate", rate});
        args.push_back("take.wav");
        const RunResult image = run("recap", args, {}, dir.path());
        EXPECT_EQ(image.exit_code, 0) << image.err;
    }
    EXPECT_EQ(read_file(dir.file("own.png")), read_file(dir.file("said.png")));
    EXPECT_NE(read_file(dir.file("own.png")), read_file(dir.file("other.png")));
}

// The rows of two pictures that differ, as Pillow reads them: "" when none do.
std::string differing_rows(const TempDir& dir, const std::string& a, const std::string& b) {
    return shell(dir.path(), "/usr/bin/python3 -c \"import numpy; from PIL import Image; "
                             "x = numpy.asarray(Image.open('" + a + "').convert('RGB')); "
                             "y = numpy.asarray(Image.open('" + b + "').convert('RGB')); "
                             "print(x.shape == y.shape and sorted(set(numpy.nonzero(x != y)[0].tolist())) or 'sizes')\"");
}

TEST(AudioFiles, TheImageOfAWavIsTheImageOfItsDat) {
    if (!have("sox")) GTEST_SKIP() << "needs sox";
    TempDir dir;
    write_file(dir.file("take.dat"), two_tone_bytes(dir));
    shell(dir.path(), "sox -r 10000 -b 8 -e unsigned -c 1 -t raw two.raw take.wav");
    for (const char* name : {"take.dat", "take.wav"}) {
        const RunResult image = run("recap", {"--image", std::string(name) + ".png", name}, {}, dir.path());
        EXPECT_EQ(image.exit_code, 0) << image.err;
    }
    // Only the title's rows, which name the file, differ.
    const std::string rows = differing_rows(dir, "take.dat.png", "take.wav.png");
    std::istringstream numbers(rows.substr(rows.find('[') + 1));
    int row = 0;
    char separator = 0;
    int last = -1;
    while (numbers >> row) {
        last = row;
        numbers >> separator;
    }
    EXPECT_GE(last, 0) << rows;
    EXPECT_LT(last, 16) << rows;
}

TEST(AudioFiles, AWavReplaysAsTheConverterMixedAndResampled) {
    if (!have("sox")) GTEST_SKIP() << "needs sox";
    TempDir dir;
    // 44100 Hz stereo is faster than a line carries: it plays at 10000, resampled.
    shell(dir.path(), "sox -n -r 44100 -b 16 -c 2 tone.wav synth 3 sine 1500 vol 0.5 && "
                      "sox -n -r 2500 -b 8 -e unsigned -c 1 slow.wav synth 3 sine 400 vol 0.5");
    struct Case {
        std::string dspcom, notice;
        double tone_hz, rate_hz;
    };
    for (const Case& c : std::vector<Case>{
             {"file:tone.wav", "2 channels, 44100 Hz, mixed to mono, resampled to 10000 samples/s", 1500, 10000},
             {"file:slow.wav", "1 channel, 2500 Hz, played at 2500 samples/s", 400, 2500},
             {"file:slow.wav@10000", "resampled to 10000 samples/s", 400, 10000}}) {
        const std::string keys = c.rate_hz == 2500 ? "3{Enter}{Enter}{wait 3}{Esc}" : "{Enter}{Enter}{wait 3}{Esc}";
        const RunResult result =
            run("linev", {"quick"}, {{"DSPCOM", c.dspcom}, {"DSP_KEYS", keys}, {"DSP_SPECTRA", "s.csv"}}, dir.path());
        EXPECT_EQ(result.exit_code, 0) << c.dspcom << ": " << result.err;
        EXPECT_NE(result.err.find(c.notice), std::string::npos) << c.dspcom << ": " << result.err;
        const auto rows = csv_rows(read_file(dir.file("s.csv")));
        ASSERT_FALSE(rows.empty()) << c.dspcom;
        const double bin_hz = c.rate_hz / 1024;
        EXPECT_NEAR(peak_bin(rows.back()) * bin_hz, c.tone_hz, 2 * bin_hz) << c.dspcom;
        EXPECT_EQ(result.err.find("not 10000 as stated"), std::string::npos) << c.dspcom << ": " << result.err;
    }
}

// ---- recorder --wav ----

struct WavInfo {
    int channels = 0, width = 0, rate = 0;
    std::string frames;
};

// The WAV as Python's wave module reads it.
WavInfo python_wav(const TempDir& dir, const std::string& name) {
    shell(dir.path(), "/usr/bin/python3 -c \"import wave; w = wave.open('" + name +
                          "'); open('py.txt', 'w').write('%d %d %d' % (w.getnchannels(), w.getsampwidth(), "
                          "w.getframerate())); open('py.raw', 'wb').write(w.readframes(w.getnframes()))\"");
    WavInfo info;
    std::istringstream(read_file(dir.file("py.txt"))) >> info.channels >> info.width >> info.rate;
    info.frames = read_file(dir.file("py.raw"));
    return info;
}

TEST(RecorderWav, TheWavHoldsTheRecordingsBytesForSoxAndPython) {
    if (!have("soxi")) GTEST_SKIP() << "needs sox (soxi)";
    struct Case {
        std::string dspcom, decimation;
        int rate_hz;
    };
    for (const Case& c : std::vector<Case>{{"sim", "1", 10000}, {"sim:2500", "1", 2500}, {"sim:7143", "2", 3571}}) {
        TempDir dir;
        const RunResult result = run("recorder", {"--wav", "take"},
                                     {{"DSPCOM", c.dspcom}, {"DSP_KEYS", c.decimation + "{Enter}20000{Enter}"}},
                                     dir.path());
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_NE(result.err.find("take.dat and take.wav"), std::string::npos) << result.err;
        const std::string dat = read_file(dir.file("take.dat"));
        ASSERT_EQ(dat.size(), 20001u);
        EXPECT_EQ(read_file(dir.file("take.wav")).size(), 44u + 20001u + 1u) << "an odd chunk's pad byte";
        const WavInfo wav = python_wav(dir, "take.wav");
        EXPECT_EQ(wav.channels, 1);
        EXPECT_EQ(wav.width, 1);
        EXPECT_EQ(wav.rate, c.rate_hz) << c.dspcom;
        EXPECT_TRUE(wav.frames == dat) << c.dspcom;
        EXPECT_EQ(shell(dir.path(), "soxi -r take.wav; soxi -c take.wav; soxi -b take.wav; soxi -e take.wav"),
                  std::to_string(c.rate_hz) + "\n1\n8\nUnsigned Integer PCM\n");
        EXPECT_TRUE(shell(dir.path(), "sox take.wav -t raw -") == dat) << c.dspcom;
    }
}

std::string pattern_as_floats(const std::string& pattern);

// The recorder's environment for sound from SDL's disk driver: in.raw holds the counting
// pattern as float samples, played in real time; the keys are typed at the start.
std::map<std::string, std::string> disk_sound_input(const TempDir& dir, const std::string& keys) {
    write_file(dir.file("in.raw"), pattern_as_floats(test::counting_pattern()));
    return {{"DSPCOM", "audio"},
            {"SDL_AUDIODRIVER", "disk"},
            {"SDL_DISKAUDIOFILEIN", dir.file("in.raw")},
            {"SDL_DISKAUDIOFILE", dir.file("out.raw")},
            {"DSP_KEYS", keys}};
}

// The sound of SDL's disk driver comes in real time, as a converter's bytes do.
TEST(RecorderWav, AKilledRecorderLeavesAWavOfWhatReachedTheFile) {
    TempDir dir;
    test::Background recorder("recorder", {"--wav", "take"}, disk_sound_input(dir, "{Enter}1000000{Enter}"),
                              dir.path(), dir.file("out"), dir.file("err"));
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    recorder.signal(SIGKILL);
    EXPECT_EQ(recorder.wait_exit(10), 128 + SIGKILL);
    const std::string dat = read_file(dir.file("take.dat"));
    const std::string file = read_file(dir.file("take.wav"));
    ASSERT_GT(file.size(), 44u + 10000u) << "about three seconds recorded";
    // The header covers exactly the bytes that reached the file (and their pad byte), all
    // of them take.dat's.
    const WavInfo wav = python_wav(dir, "take.wav");
    EXPECT_EQ(wav.frames.size() + wav.frames.size() % 2, file.size() - 44);
    EXPECT_EQ(wav.frames, dat.substr(0, wav.frames.size()));
}

// As for take.dat, a WAV removed while it is written ends the recording, saying so.
TEST(RecorderWav, AWavRemovedWhileRecordedEndsTheRecording) {
    TempDir dir;
    test::Background recorder("recorder", {"--wav", "take"}, disk_sound_input(dir, "{Enter}1000000{Enter}"),
                              dir.path(), dir.file("out"), dir.file("err"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::filesystem::remove(dir.file("take.wav"));
    EXPECT_EQ(recorder.wait_exit(10), 1);
    const std::string err = read_file(dir.file("err"));
    EXPECT_NE(err.find("take.wav was removed while it was recorded"), std::string::npos) << err;
    EXPECT_GT(read_file(dir.file("take.dat")).size(), 5000u) << "take.dat keeps what was taken";
}

TEST(RecorderWav, NamesAndRefusals) {
    for (const auto& [recording, wav] : std::vector<std::pair<std::string, std::string>>{
             {"take.dat", "take.wav"}, {"rec.bin", "rec.wav"}, {"../rec1", "../rec1.wav"}, {"sub.d/x", "sub.d/x.wav"}})
        EXPECT_EQ(wav_name_for(recording), wav) << recording;
    EXPECT_TRUE(take_wav_option("  --wav take").wanted);
    EXPECT_EQ(take_wav_option("--wav take").rest, " take");
    EXPECT_FALSE(take_wav_option("--wavy").wanted);
    TempDir dir;
    const RunResult same =
        run("recorder", {"--wav", "take.wav"}, {{"DSPCOM", "sim"}, {"DSP_KEYS", "{Enter}100{Enter}"}}, dir.path());
    EXPECT_NE(same.exit_code, 0);
    EXPECT_NE(same.err.find("it is the recording itself"), std::string::npos) << same.err;
}

// ---- the sound input ----

// The counting pattern's bytes as the float samples a sound card would give.
std::string pattern_as_floats(const std::string& pattern) {
    std::string floats;
    for (char byte : pattern) {
        const float value = float(int(std::uint8_t(byte)) - 128) / 128.0f;
        floats.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    return floats;
}

TEST(SoundInput, TheDiskDriverGivesTheRecordingAStretchOfItsSamples) {
    TempDir dir;
    const std::string pattern = test::counting_pattern();
    const RunResult result = run("recorder", {"take"}, disk_sound_input(dir, "{Enter}8000{Enter}"), dir.path(), "", 60);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string stored = read_file(dir.file("take.dat"));
    ASSERT_EQ(stored.size(), 8001u);
    EXPECT_GE(test::stretch_offset(pattern, stored, 1), 0) << "the bytes in order, none lost or changed";
    EXPECT_NE(result.err.find("line errors not counted"), std::string::npos) << result.err;
}

TEST(SoundInput, MissingServerOrInputIsAClearError) {
    TempDir dir;
    struct Case {
        std::map<std::string, std::string> env;
        std::string words;
    };
    for (const Case& c : std::vector<Case>{
             {{{"DSPCOM", "audio"}, {"SDL_AUDIODRIVER", ""}, {"XDG_RUNTIME_DIR", dir.path()}, {"PULSE_SERVER", ""}},
              "DSPCOM=audio: no sound server: neither PipeWire nor PulseAudio answers"},
             {{{"DSPCOM", "audio:Line In"}, {"SDL_AUDIODRIVER", "dummy"}}, "no sound input"},
             {{{"DSPCOM", "audio@4000"}}, "10000, 7143, 2500 or 1000"}}) {
        const auto start = std::chrono::steady_clock::now();
        const RunResult result = run("linev", {"quick"}, c.env, dir.path(), "", 30);
        EXPECT_EQ(result.exit_code, 1) << c.words << ": " << result.err;
        EXPECT_NE(result.err.find(c.words), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("Error 68"), std::string::npos) << result.err;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "never a hang";
    }
}

// A PulseAudio server of the test's own, on a private runtime folder, with a null sink whose
// monitor is the input, stopped when the test ends.
class PulseServer {
public:
    explicit PulseServer(const TempDir& dir) : dir_(dir.path()) {
        // libpulse keeps a few allocations of a connection its server dropped to the end of
        // the process; under the sanitizers the leak check would count them as the program's.
        write_file(dir_ + "/lsan.supp", "leak:libpulse.so\n");
        start();
    }
    ~PulseServer() { stop(); }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    void start() {
        std::filesystem::create_directories(dir_ + "/run");
        std::filesystem::remove(dir_ + "/run/pulse/native");
        std::filesystem::permissions(dir_ + "/run", std::filesystem::perms::owner_all);
        pid_ = fork();
        if (pid_ == 0) {
            setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
            setenv("HOME", dir_.c_str(), 1);
            const std::string log = dir_ + "/pulse.log";
            if (!std::freopen(log.c_str(), "a", stderr)) _exit(126);
            execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                   "--disable-shm=yes", "--system=no", "--log-target=stderr", "-L",
                   "module-native-protocol-unix auth-anonymous=1", "-L",
                   "module-null-sink sink_name=null rate=48000 sink_properties=device.description=Tones", nullptr);
            _exit(127);
        }
        for (int i = 0; i < 100 && !std::filesystem::exists(dir_ + "/run/pulse/native"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    bool running() const { return std::filesystem::exists(dir_ + "/run/pulse/native"); }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    std::map<std::string, std::string> env() const {
        const char* lsan = std::getenv("LSAN_OPTIONS");
        return {{"XDG_RUNTIME_DIR", dir_ + "/run"},
                {"HOME", dir_},
                {"SDL_AUDIODRIVER", ""},
                {"PULSE_SERVER", "unix:" + dir_ + "/run/pulse/native"},
                {"LSAN_OPTIONS", std::string(lsan && *lsan ? std::string(lsan) + ":" : "") + "suppressions=" + dir_ +
                                     "/lsan.supp"}};
    }
    // Plays a WAV into the null sink, in the background.
    void play(const std::string& wav) const {
        std::system(("XDG_RUNTIME_DIR='" + dir_ + "/run' HOME='" + dir_ + "' paplay -d null '" + wav +
                     "' >/dev/null 2>&1 &")
                        .c_str());
    }

private:
    std::string dir_;
    pid_t pid_ = -1;
};

bool have_sound_server_tools() { return have("pulseaudio") && have("paplay") && have("sox"); }
constexpr const char* no_server_tools =
    "needs the PulseAudio server and its utilities (pulseaudio, pulseaudio-utils) and sox";

// linev on the null sink's monitor: the tone in its bin; the server stopped is an unplugged
// converter, and a server started again is found again.
TEST(SoundInput, ARealServersInputShowsTheToneGoesAwayAndComesBack) {
    if (!have_sound_server_tools()) GTEST_SKIP() << no_server_tools;
    TempDir dir;
    PulseServer server(dir);
    ASSERT_TRUE(server.running()) << read_file(dir.file("pulse.log"));
    shell(dir.path(), "sox -n -r 48000 -b 16 -c 2 tone.wav synth 30 sine 1500 vol 0.5");

    std::map<std::string, std::string> env = server.env();
    env["DSPCOM"] = "audio:?";
    const RunResult list = run("linev", {"quick"}, env, dir.path());
    EXPECT_EQ(list.exit_code, 0) << list.err;
    EXPECT_NE(list.out.find("  Monitor of Tones\n"), std::string::npos) << list.out;

    server.play(dir.file("tone.wav"));
    env["DSPCOM"] = "audio:monitor of tones";  // the sink's monitor, in any letter case
    env["DSP_SPECTRA"] = "s.csv";
    env["DSP_KEYS"] = "{Enter}{Enter}{wait 3}{snap live}{wait 9}{Esc}";
    test::Background linev("linev", {"quick"}, env, dir.path(), dir.file("out"), dir.file("err"));
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    server.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    server.start();
    server.play(dir.file("tone.wav"));
    const int status = linev.wait_exit(30);
    const std::string err = read_file(dir.file("err"));
    EXPECT_EQ(status, 0) << err;
    const auto rows = csv_rows(read_file(dir.file("s.csv")));
    ASSERT_FALSE(rows.empty()) << err;
    EXPECT_NEAR(peak_bin(rows.front()) * 10000.0 / 1024, 1500, 20);
    EXPECT_NE(read_file(dir.file("live.txt")).find("1504 Hz"), std::string::npos);
    EXPECT_NE(err.find("the sound input went away"), std::string::npos) << err;
    EXPECT_NE(err.find("no sound server"), std::string::npos) << err;
    EXPECT_NE(err.find("capturing again from audio:monitor of tones"), std::string::npos) << err;
    EXPECT_GT(rows.back()[0], 9.0) << "drawing again after the server came back";
    EXPECT_NEAR(peak_bin(rows.back()) * 10000.0 / 1024, 1500, 20);
}

// recorder on the same input: the server stopped cuts the recording short, and both files
// keep what was taken.
TEST(SoundInput, AServerStoppedCutsARecordingShort) {
    if (!have_sound_server_tools()) GTEST_SKIP() << no_server_tools;
    TempDir dir;
    PulseServer server(dir);
    ASSERT_TRUE(server.running()) << read_file(dir.file("pulse.log"));
    shell(dir.path(), "sox -n -r 48000 -b 16 -c 2 tone.wav synth 30 sine 1500 vol 0.5");
    server.play(dir.file("tone.wav"));
    std::map<std::string, std::string> env = server.env();
    env["DSPCOM"] = "audio:Monitor of Tones@2500";
    env["DSP_KEYS"] = "{Enter}1000000{Enter}";
    test::Background recorder("recorder", {"--wav", "take"}, env, dir.path(), dir.file("out"), dir.file("err"));
    // Over a second of sound stored first (a loaded machine may take seconds to start), then
    // the server goes away.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto stored_bytes = [&] {
        std::error_code missing;
        const std::uintmax_t bytes = std::filesystem::file_size(dir.file("take.dat"), missing);
        return missing ? std::uintmax_t(0) : bytes;
    };
    while (stored_bytes() <= 2600 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.stop();
    EXPECT_EQ(recorder.wait_exit(30), 1);
    const std::string err = read_file(dir.file("err")), dat = read_file(dir.file("take.dat"));
    EXPECT_GT(dat.size(), 2500u) << err;
    EXPECT_NE(err.find("the recording was cut short: " + std::to_string(dat.size()) + " samples are safely in take.dat"),
              std::string::npos)
        << err;
    const WavInfo wav = python_wav(dir, "take.wav");
    EXPECT_EQ(wav.rate, 2500);
    EXPECT_TRUE(wav.frames == dat);
}

// ---- the conversion ----

TEST(SoundBytes, FullScaleMapsToTheBytesClipped) {
    for (const auto& [value, byte] : std::vector<std::pair<float, int>>{
             {0.0f, 128}, {-1.0f, 0}, {1.0f, 255}, {2.5f, 255}, {-3.0f, 0}, {0.5f, 192}, {-0.5f, 64}, {NAN, 128}})
        EXPECT_EQ(int(offset_binary_byte(value)), byte) << value;
    for (int b = 0; b < 256; ++b) EXPECT_EQ(int(offset_binary_byte(float(b - 128) / 128.0f)), b);
}

// The bytes of a tone at 48 kHz resampled to 10000 S/s: their RMS about 128.
double rms_after_resampling(double tone_hz, int channels) {
    SoundToBytes convert(channels, 48000, 10000);
    std::vector<float> frames;
    for (int i = 0; i < 48000; ++i)
        for (int k = 0; k < channels; ++k) frames.push_back(float(0.9 * std::sin(2 * M_PI * tone_hz * i / 48000)));
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at < 48000; at += 1000) convert.add(frames.data() + at * std::size_t(channels), 1000, bytes);
    EXPECT_NEAR(double(bytes.size()), 10000, 100);
    double sum = 0;
    for (std::size_t i = 1000; i < bytes.size(); ++i) sum += std::pow(int(bytes[i]) - 128, 2);
    return std::sqrt(sum / double(bytes.size() - 1000));
}

TEST(SoundBytes, ResamplingKeepsATone4kHzAndRemovesOneAboveHalfTheRate) {
    EXPECT_NEAR(rms_after_resampling(4000, 2), 0.9 * 128 / std::sqrt(2.0), 1);
    // 6 kHz would fold back to 4 kHz at 10000 S/s: not one step of a byte is left.
    EXPECT_LE(rms_after_resampling(6000, 1), 0.1);
}

TEST(SoundBytes, TheWavHeaderSaysWhatFollows) {
    const std::string header = wav_header(10000, 12345);
    ASSERT_EQ(header.size(), 44u);
    EXPECT_EQ(header.substr(0, 4), "RIFF");
    EXPECT_EQ(header.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(header.substr(36, 4), "data");
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(header[at])) | std::uint32_t(std::uint8_t(header[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(header[at + 2])) << 16 | std::uint32_t(std::uint8_t(header[at + 3])) << 24;
    };
    EXPECT_EQ(u32(4), 12345u + 1u + 36u) << "the pad byte of an odd chunk";
    EXPECT_EQ(u32(24), 10000u);
    EXPECT_EQ(u32(40), 12345u);
}

}  // namespace
}  // namespace dsp
