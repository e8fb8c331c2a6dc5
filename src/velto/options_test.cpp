// Tests of the option table: sources, order, comparison rules and errors.
#include "velto/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "velto/global.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Runs read_options on `args` (argv[0] included) with VELTO set to
// `velto` (nullptr: unset). Returns the exit code when the run ends there.
std::optional<int> read(const char* velto, std::vector<std::string> args,
                        std::string* err = nullptr) {
  // The settings are globals that current() reads back, so values left by an earlier call would
  // show up in the next row if they were not reset first.
  reset_globals();
  if (velto != nullptr) {
    setenv("VELTO", velto, 1);
  } else {
    unsetenv("VELTO");
  }
  // The pointers lead into the strings of `args`, this function's own copy, which stays unchanged
  // until read_options is done. The closing null pointer matches what main receives and is not
  // counted in argc.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::optional<int> code;
  CaptureStderr();
  try {
    read_options(static_cast<int>(args.size()), argv.data());
  } catch (const run_end& end) {
    code = end.code;
  }
  // The capture is ended whether read_options returned or threw run_end, and even when the caller
  // wants no text: googletest allows one capture of standard error at a time, so one left open
  // would break the next CaptureStderr.
  const std::string text = GetCapturedStderr();
  if (err != nullptr) *err = text;
  return code;
}

// A snapshot of the option globals. The rows below and current() fill it by position, so swapping
// two fields of the same type would still compile and compare the wrong settings. The last two
// have defaults, which lets rows that do not concern them stop after `language`.
struct settings {
  int32_t detailed, brief, debug;
  std::string profile;
  std::optional<std::string> input, output, report, language;
  int32_t all = 0, skip = 0;  // -a, -z
};

settings current() {
  return {detailed, brief,     debug,    profile_fn, input_fn,
          output_fn, report_fn, language, all_files,  skip_empty};
}

// One row: where the words come from and the settings they must leave. A null `velto` unsets the
// variable, while "" sets it to an empty value; args[0] is the program name, not an option.
struct option_case {
  const char* velto;
  std::vector<std::string> args;
  settings want;
};

// Stands for a setting with no value, which the optional comparison keeps apart from an empty
// string.
const std::nullopt_t none = std::nullopt;

// `detailed` ends as 1 when no word asks for it, but stays 0 when a report template is given
// without -d or -db. Among repeated options the last wins: "-db" then "-d" leaves brief at 0. A
// word after -o is its value whatever it looks like, so "-o -d" names an output file "-d".
const option_case option_cases[] = {
    {nullptr, {"velto"}, {1, 0, 0, "velto.pro", none, none, none, none}},
    {"", {"velto"}, {1, 0, 0, "velto.pro", none, none, none, none}},
    {"   ", {"velto"}, {1, 0, 0, "velto.pro", none, none, none, none}},
    {nullptr, {"velto", "-D"}, {1, 0, 0, "velto.pro", none, none, none, none}},
    {nullptr, {"velto", "-db"}, {1, 1, 0, "velto.pro", none, none, none, none}},
    {"-d", {"velto", "-db"}, {1, 1, 0, "velto.pro", none, none, none, none}},
    {"-db", {"velto", "-d"}, {1, 0, 0, "velto.pro", none, none, none, none}},
    {nullptr, {"velto", "-r", "t.tpl"}, {0, 0, 0, "velto.pro", none, none, "t.tpl", none}},
    {nullptr, {"velto", "-r", "t.tpl", "-db"}, {1, 1, 0, "velto.pro", none, none, "t.tpl", none}},
    {nullptr, {"velto", "-o", "-d"}, {1, 0, 0, "velto.pro", none, "-d", none, none}},
    {nullptr, {"velto", "-O", "a", "-o", "b"}, {1, 0, 0, "velto.pro", none, "b", none, none}},
    {nullptr, {"velto", "-P", "x.pro", "-I", "names", "-L", "Java", "-DEBUG"},
     {1, 0, 1, "x.pro", "names", none, none, "Java"}},
    // The environment first, the command line wins; values from VELTO are
    // cut at spaces only, a tab belongs to the word.
    {" -p  env.pro -o out  -l a\tb -i in ", {"velto", "-p", "cmd.pro"},
     {1, 0, 0, "cmd.pro", "in", "out", none, "a\tb"}},
    {"-r env.tpl", {"velto"}, {0, 0, 0, "velto.pro", none, none, "env.tpl", none}},
    {"-DEBUG", {"velto", "-d"}, {1, 0, 1, "velto.pro", none, none, none, none}},
    // -a and -z are flags, in either case and from either source.
    {"-A", {"velto", "-z"}, {1, 0, 0, "velto.pro", none, none, none, none, 1, 1}},
    {nullptr, {"velto", "-Z", "-a"}, {1, 0, 0, "velto.pro", none, none, none, none, 1, 1}},
};

TEST(read_options, sets_each_combination) {
  for (const option_case& c : option_cases) {
    // A std::string cannot be built from a null pointer, hence the substitute text for an unset
    // variable.
    std::string trace = std::string("VELTO=") + (c.velto ? c.velto : "(unset)");
    for (const std::string& a : c.args) trace += " " + a;
    SCOPED_TRACE(trace);
    std::string err;
    EXPECT_EQ(read(c.velto, c.args, &err), std::nullopt) << err;
    // Must follow read(), which resets and refills the globals. Comparing field by field lets a
    // failure name the setting that differs.
    const settings got = current();
    EXPECT_EQ(got.detailed, c.want.detailed);
    EXPECT_EQ(got.brief, c.want.brief);
    EXPECT_EQ(got.debug, c.want.debug);
    EXPECT_EQ(got.profile, c.want.profile);
    EXPECT_EQ(got.input, c.want.input);
    EXPECT_EQ(got.output, c.want.output);
    EXPECT_EQ(got.report, c.want.report);
    EXPECT_EQ(got.language, c.want.language);
    EXPECT_EQ(got.all, c.want.all);
    EXPECT_EQ(got.skip, c.want.skip);
  }
  // read() changes the environment of the whole test process, so the variable is cleared for
  // whatever runs next.
  unsetenv("VELTO");
}

// One row: an error and the first line written, before the usage text.
struct error_case {
  const char* velto;
  std::vector<std::string> args;
  const char* message;
};

// Options are matched as whole words: "-ofile" is not -o with a value. -D passes for -d, yet -DB
// does not pass for -db. In the last row the bad word of VELTO is reported and "-bad" is not,
// because the run ends at the first error.
const error_case error_cases[] = {
    {nullptr, {"velto", "-DB"}, "-DB is not a recognized option\n"},
    {nullptr, {"velto", "-Db"}, "-Db is not a recognized option\n"},
    {nullptr, {"velto", "-debug"}, "-debug is not a recognized option\n"},
    {nullptr, {"velto", "-dfoo"}, "-dfoo is not a recognized option\n"},
    {nullptr, {"velto", "-ofile"}, "-ofile is not a recognized option\n"},
    {nullptr, {"velto", "/d"}, "/d is not a recognized option\n"},
    {nullptr, {"velto", ""}, " is not a recognized option\n"},
    {nullptr, {"velto", "?", "-d"}, "? is not a recognized option\n"},
    {nullptr, {"velto", "-d", "-o"}, "Missing ouput file name after option -o\n"},
    {nullptr, {"velto", "-R"}, "Missing report template file name after option -r\n"},
    {nullptr, {"velto", "-p"}, "Missing profile file name after option -p\n"},
    {nullptr, {"velto", "-i"}, "Missing input file name after option -i\n"},
    {nullptr, {"velto", "-l"}, "Missing language extension after option -l\n"},
    {"-d -o", {"velto"},
     "Missing ouput file name after option -o in environment variable VELTO\n"},
    {"-r", {"velto"},
     "Missing report template file name after option -r in environment variable VELTO\n"},
    {"-p", {"velto"}, "Missing profile file name after option -p in environment variable VELTO\n"},
    {"-i", {"velto"}, "Missing input file name after option -i in environment variable VELTO\n"},
    {"-l", {"velto"},
     "Missing language extension after option -l in environment variable VELTO\n"},
    {"-o\tout", {"velto"}, "-o\tout is not a recognized option in environment variable VELTO\n"},
    {"-x", {"velto", "-bad"}, "-x is not a recognized option in environment variable VELTO\n"},
};

TEST(read_options, reports_each_error_then_the_usage) {
  std::string usage;
  // This capture has to be closed before the loop, since read() opens its own. The name given here
  // equals args[0] of the rows, as the usage text contains it.
  CaptureStderr();
  print_instructions("velto");
  usage = GetCapturedStderr();
  for (const error_case& c : error_cases) {
    SCOPED_TRACE(c.message);
    std::string err;
    EXPECT_EQ(read(c.velto, c.args, &err), exit_setup);
    // Equality over the whole text also shows that nothing is written before the message, between
    // it and the usage, or after.
    EXPECT_EQ(err, c.message + usage);
  }
  unsetenv("VELTO");
}

TEST(read_options, question_mark_alone_prints_the_usage_and_ends_well) {
  std::string err;
  // VELTO holds a word that would be an error, so ending with exit_done shows that the question
  // mark is handled before the environment is read.
  EXPECT_EQ(read("-bad", {"velto", "?anything"}, &err), exit_done);
  // rfind with position 0 can match at the very start alone, which makes this a prefix test.
  EXPECT_EQ(err.rfind("\nTo invoke:\n", 0), 0u) << err;
  unsetenv("VELTO");
}

TEST(read_options, takes_a_velto_value_of_any_length) {
  const std::string name(100000, 'n');
  // The -db behind the long name shows that the words after it are still applied, across two
  // spaces.
  EXPECT_EQ(read(("-d -p " + name + "  -db").c_str(), {"velto"}), std::nullopt);
  EXPECT_EQ(profile_fn, name);
  EXPECT_EQ(brief, 1);
  unsetenv("VELTO");
}

TEST(print_instructions, names_the_program_by_its_cut_file_name) {
  // The directory and the extension are dropped and the rest is cut to 8 characters:
  // "./build/VELTOCOUNTER.EXE" gives "VELTOCOU".
  const std::pair<const char*, const char*> cases[] = {
      {"velto", "velto"},
      {"/usr/local/bin/velto", "velto"},
      {"./build/VELTOCOUNTER.EXE", "VELTOCOU"},
      {"C:/TOOLS/VELTO.EXE", "VELTO"},
  };
  for (const auto& [path, name] : cases) {
    SCOPED_TRACE(path);
    CaptureStderr();
    print_instructions(path);
    const std::string err = GetCapturedStderr();
    // The usage text is spelled out in full here, because the error test compares it with the
    // output of print_instructions itself and would not notice a changed wording.
    EXPECT_EQ(err, std::string("\nTo invoke:\n   ") + name +
                       " {-d} {-r report_file} {-i input_file} {-o output_file} "
                       "{-p profile} {-l language} {-DEBUG} {-j threads}\n"
                       "\nOptions:\n"
                       "   -d := Include full detailed information in output\n"
                       "   -db:= Include brief detailed information in output\n"
                       "   -r := Name of output report template. Default is none\n"
                       "   -i := Source of file names to count. Default is to "
                       "prompt user for the files\n"
                       "   -o := Place to send results. Default is the user's "
                       "console\n"
                       "   -p := Name of VELTO profile to use. Default is velto.pro\n"
                       "   -j := Number of files counted at once. Default is the number of "
                       "processors\n"
                       "   -DEBUG := Print internal details of counting process\n");
  }
}

TEST(print_options, echoes_the_final_settings) {
  std::string err;
  // -DEBUG comes before -db, -i and -r, yet the echo shows all of them: it is written after the
  // last word is applied.
  EXPECT_EQ(read("-p e.pro -l jav", {"velto", "-DEBUG", "-db", "-i", "names", "-r", "t"},
                 &err),
            std::nullopt);
  EXPECT_EQ(err,
            "Options selected:\n"
            "  Profile: e.pro\n"
            "  Report Template: t\n"
            "  Input: names\n"
            "  Output: stdout\n"
            "  Assume processing jav source files\n"
            "  Brief Detailed report\n");
  // With no -l the language line is left out, while an input not given is shown as stdin. `err` is
  // replaced by each call, so the texts do not add up.
  EXPECT_EQ(read(nullptr, {"velto", "-DEBUG", "-o", "out"}, &err), std::nullopt);
  EXPECT_EQ(err,
            "Options selected:\n"
            "  Profile: velto.pro\n"
            "  No report template selected\n"
            "  Input: stdin\n"
            "  Output: out\n"
            "  Full Detailed report\n");
  // A template without -d or -db leaves `detailed` at 0, and the echo then has no line about a
  // detailed report.
  EXPECT_EQ(read(nullptr, {"velto", "-DEBUG", "-r", "t"}, &err), std::nullopt);
  EXPECT_EQ(err.find("Detailed report"), std::string::npos) << err;
  // Without -DEBUG a successful run writes nothing to standard error.
  EXPECT_EQ(read(nullptr, {"velto", "-d"}, &err), std::nullopt);
  EXPECT_EQ(err, "");
}

}  // namespace
