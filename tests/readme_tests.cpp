// What a new user does first, on a fresh clone: the README's first command (tools/try-linev.sh)
// must build every program the README's examples call, in the folder they call it from.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "test_support.h"

namespace dsp {
namespace {

// The names after "build/" in a text ("build/recap rec" gives recap).
std::set<std::string> build_paths(const std::string& text) {
    std::set<std::string> names;
    const std::regex path(R"(\bbuild/([A-Za-z0-9_-]+))");
    for (std::sregex_iterator it(text.begin(), text.end(), path), end; it != end; ++it)
        names.insert((*it)[1].str());
    return names;
}

TEST(Readme, EveryProgramItCallsIsBuiltByItsFirstCommand) {
    const std::string source = DSP_SOURCE_DIR;
    const std::string script = test::read_file(source + "/tools/try-linev.sh");
    std::smatch list;
    ASSERT_TRUE(std::regex_search(script, list, std::regex(R"(programs=\(([^)]*)\))"))) << script;
    ASSERT_NE(script.find("dir=build\n"), std::string::npos) << "try-linev.sh builds elsewhere";
    std::set<std::string> built;
    const std::string words = list[1].str();
    const std::regex word(R"([A-Za-z0-9_-]+)");
    for (std::sregex_iterator it(words.begin(), words.end(), word), end; it != end; ++it)
        built.insert(it->str());

    for (const std::string readme : {"README.md", "river/README.md", "logvu/README.md", "brook/README.md"}) {
        const std::set<std::string> called = build_paths(test::read_file(source + "/" + readme));
        for (const std::string& name : called) {
            if (name == "dsp_bench") continue;  // the benchmarks, said to come with the tests
            EXPECT_TRUE(built.count(name)) << readme << " calls build/" << name
                                           << ", which tools/try-linev.sh does not build";
        }
    }
    for (const std::string program : {"linev", "logvu", "river", "brook", "recorder", "recap", "dsp-converter"})
        EXPECT_TRUE(built.count(program)) << program;
}

}  // namespace
}  // namespace dsp
