// The suite as a user installs it: `cmake --install` into a prefix and the Debian package
// made by cpack, both run from another folder; the man pages rendered by man and groff, the
// package read back by dpkg-deb and checked by lintian.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace dsp {
namespace {

using test::RunResult;
using test::TempDir;
namespace fs = std::filesystem;

const std::vector<std::string> programs{"linev", "logvu", "river", "brook",
                                        "recorder", "recap", "dsp-converter"};

// A tool by its name, from PATH; "" when there is none.
std::string tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    return {};
}

RunResult run_tool(const std::string& name, const std::vector<std::string>& args,
                   const std::string& cwd = "", double timeout_seconds = 120) {
    const std::string path = tool(name);
    if (path.empty()) {
        RunResult missing;
        missing.err = name + " is not installed (tools/install-deps.sh test)";
        return missing;
    }
    return test::run(path, args, {{"LC_ALL", "C"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}}, cwd, "",
                     timeout_seconds);
}

std::string shown(const RunResult& r) { return "exit " + std::to_string(r.exit_code) + "\n" + r.out + r.err; }

// The files an install holds, relative to its prefix.
std::vector<std::string> installed_files() {
    std::vector<std::string> files{"share/dsp-suite/allfonts", "share/doc/dsp-suite/README.md",
                                   "share/doc/dsp-suite/copyright",
                                   "share/doc/dsp-suite/changelog.gz",
                                   "share/doc/dsp-suite/examples/99-dsp-converter.rules"};
    if (fs::exists(std::string(DSP_SOURCE_DIR) + "/data/ser2net.yaml"))
        files.push_back("share/doc/dsp-suite/examples/ser2net.yaml");
    for (const std::string& program : programs) {
        files.push_back("bin/" + program);
        files.push_back("share/man/man1/" + program + ".1.gz");
    }
    return files;
}

// Every installed program answers --help from a folder of its own; river runs headless and
// draws with the font file it finds beside its installed self.
void run_installed_programs(const std::string& prefix) {
    TempDir elsewhere;
    for (const std::string& program : programs) {
        const RunResult help = test::run(prefix + "/bin/" + program, {"--help"}, {}, elsewhere.path());
        EXPECT_EQ(help.exit_code, 0) << program << ": " << shown(help);
        EXPECT_NE(help.out.find(program), std::string::npos) << program << ": " << help.out;
    }
    const RunResult river = test::run(
        prefix + "/bin/river", {"quick"},
        {{"DSPCOM", "sim"}, {"DSP_KEYS", "{Enter}{Enter}nv{Enter}{Enter}y{wait 1}{F1}{Esc}"}},
        elsewhere.path());
    EXPECT_EQ(river.exit_code, 0) << shown(river);
    EXPECT_EQ(fs::file_size(elsewhere.file("RIVER001.BMP")), 65086u);
}

TEST(Install, IntoAPrefixRunsFromAnyFolderWithItsManPages) {
    TempDir root;
    const std::string prefix = root.file("my prefix");  // a blank on the way, as in a home folder
    const RunResult install = run_tool("cmake", {"--install", DSP_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.exit_code, 0) << shown(install);
    for (const std::string& file : installed_files())
        EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;
    EXPECT_EQ(test::read_file(prefix + "/share/dsp-suite/allfonts"),
              test::read_file(std::string(DSP_SOURCE_DIR) + "/data/allfonts"));
    EXPECT_FALSE(fs::exists(prefix + "/bin/allfonts"));
    // The copyright file gives the suite's licence whole, then the font's.
    const std::string copyright = test::read_file(prefix + "/share/doc/dsp-suite/copyright");
    const std::size_t suite = copyright.find(test::read_file(std::string(DSP_SOURCE_DIR) + "/LICENSE"));
    const std::size_t font = copyright.find("Spleen");
    EXPECT_NE(suite, std::string::npos) << copyright;
    EXPECT_NE(font, std::string::npos) << copyright;
    EXPECT_LT(suite, font) << copyright;

    run_installed_programs(prefix);

    // Each page renders without a warning and is this build's --help with its own sections.
    for (const std::string& program : programs) {
        const std::string page = prefix + "/share/man/man1/" + program + ".1.gz";
        const RunResult shown_page = run_tool("man", {"--warnings=w", "--nh", "--nj", "-l", page});
        EXPECT_EQ(shown_page.exit_code, 0) << program << ": " << shown(shown_page);
        EXPECT_EQ(shown_page.err, "") << program;
        const RunResult checked =
            run_tool("sh", {"-c", "gzip -dc \"$0\" | groff -man -ww -z", page});
        EXPECT_EQ(checked.exit_code, 0) << program << ": " << shown(checked);
        EXPECT_EQ(checked.err, "") << program;

        std::string text = std::regex_replace(shown_page.out, std::regex("\\s+"), " ");
        for (const char* section : {"NAME", "DESCRIPTION", "FILES", "EXIT STATUS", "EXAMPLES"})
            EXPECT_NE(text.find(std::string(" ") + section + " "), std::string::npos)
                << program << " has no " << section;
        if (program != "recap" && program != "dsp-converter") {
            EXPECT_NE(text.find(" DSPCOM "), std::string::npos) << program;
        }
        // The first sentence of the help, as the page shows it.
        const RunResult help = test::run(prefix + "/bin/" + program, {"--help"}, {}, root.path());
        std::istringstream lines(help.out);
        std::string line;
        while (std::getline(lines, line) && (line.empty() || line.rfind("Usage:", 0) == 0)) {
        }
        line = std::regex_replace(line, std::regex("\\s+"), " ");
        EXPECT_NE(text.find(line), std::string::npos) << program << ": \"" << line << "\" not in\n" << text;
    }

    // Without the install's font file river names the places it looked in, the install's
    // data folder among them.
    fs::remove(prefix + "/share/dsp-suite/allfonts");
    TempDir elsewhere;
    const RunResult missing = test::run(prefix + "/bin/river", {"quick"}, {{"DSPCOM", "sim"}},
                                        elsewhere.path());
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("in none of " + elsewhere.path() + ", " + prefix + "/bin, " + prefix +
                               "/share/dsp-suite"),
              std::string::npos)
        << missing.err;
}

TEST(Install, DebianPackageHoldsTheInstallUnderUsrRunsAndGoesWithoutATrace) {
    TempDir out;
    const RunResult made = run_tool(
        "cpack", {"-G", "DEB", "--config", std::string(DSP_BUILD_DIR) + "/CPackConfig.cmake", "-B", out.path()},
        out.path(), 300);
    ASSERT_EQ(made.exit_code, 0) << shown(made);
    const RunResult architecture = run_tool("dpkg", {"--print-architecture"});
    const std::string arch = architecture.out.substr(0, architecture.out.find('\n'));
    std::string deb;
    for (const fs::directory_entry& entry : fs::directory_iterator(out.path()))
        if (std::regex_match(entry.path().filename().string(),
                             std::regex("dsp-suite_[0-9][0-9.]*_" + arch + "\\.deb")))
            deb = entry.path().string();
    ASSERT_FALSE(deb.empty()) << "no dsp-suite_VERSION_" << arch << ".deb in " << shown(made);

    const RunResult info = run_tool("dpkg-deb", {"-I", deb});
    ASSERT_EQ(info.exit_code, 0) << shown(info);
    for (const char* field : {"Package: dsp-suite\n", "Section: science\n", "Description: ", "Maintainer: "})
        EXPECT_NE(info.out.find(field), std::string::npos) << field << " in\n" << info.out;
    EXPECT_NE(info.out.find("Architecture: " + arch + "\n"), std::string::npos) << info.out;
    std::smatch depends;
    ASSERT_TRUE(std::regex_search(info.out, depends, std::regex("\n Depends: ([^\n]*)"))) << info.out;
    for (const char* library : {"libc6 (", "libsdl2-2.0-0 (", "libstdc++6 (", "libsndfile1 (", "libsamplerate0 ("})
        EXPECT_NE(depends[1].str().find(library), std::string::npos) << depends[1];
    // The window goes through SDL alone: no X library of its own.
    for (const char* library : {"libx11", "libxext"})
        EXPECT_EQ(depends[1].str().find(library), std::string::npos) << depends[1];
    // Nothing runs at install or removal: no maintainer scripts that could touch groups or udev.
    for (const char* script : {"preinst", "postinst", "prerm", "postrm"})
        EXPECT_EQ(info.out.find(script), std::string::npos) << script << " in\n" << info.out;

    const RunResult contents = run_tool("dpkg-deb", {"-c", deb});
    ASSERT_EQ(contents.exit_code, 0) << shown(contents);
    for (const std::string& file : installed_files())
        EXPECT_NE(contents.out.find(" ./usr/" + file + "\n"), std::string::npos) << file;
    std::istringstream listing(contents.out);
    for (std::string line; std::getline(listing, line);)
        EXPECT_NE(line.find(" ./usr/"), std::string::npos) << "outside /usr: " << line;

    const RunResult lint = run_tool("lintian", {"--fail-on", "error", deb}, out.path(), 300);
    EXPECT_EQ(lint.exit_code, 0) << shown(lint);
    EXPECT_EQ(lint.out.find("E: "), std::string::npos) << lint.out;

    const std::string root = out.file("root");
    const RunResult extracted = run_tool("dpkg-deb", {"-x", deb, root});
    ASSERT_EQ(extracted.exit_code, 0) << shown(extracted);
    run_installed_programs(root + "/usr");

    // dpkg installs it into a private root and removes it again leaving nothing behind (the
    // libraries it depends on are not in that root, hence --force-depends).
    const std::string machine = out.file("machine");
    for (const char* dir : {"/var/lib/dpkg/updates", "/var/lib/dpkg/info"})
        fs::create_directories(machine + dir);
    test::write_file(machine + "/var/lib/dpkg/status", "");
    const std::string dpkg_root = "--root=" + machine;
    const RunResult installed =
        run_tool("dpkg", {dpkg_root, "--force-not-root", "--force-depends", "-i", deb}, out.path());
    ASSERT_EQ(installed.exit_code, 0) << shown(installed);
    for (const std::string& file : installed_files())
        EXPECT_TRUE(fs::is_regular_file(machine + "/usr/" + file)) << file;
    const RunResult removed = run_tool("dpkg", {dpkg_root, "--force-not-root", "-r", "dsp-suite"}, out.path());
    ASSERT_EQ(removed.exit_code, 0) << shown(removed);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(machine))
        if (entry.path().string().rfind(machine + "/var", 0) != 0)
            ADD_FAILURE() << "left after dpkg -r: " << entry.path();
}

}  // namespace
}  // namespace dsp
