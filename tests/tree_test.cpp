// End-to-end tests of names with a `**` component: the walk of a tree, its
// order, what it passes over (hidden names, links to directories, files no
// description takes, what git ignores) and -a. Every counted file holds one
// line of code, so a report line shows only which files were counted.
#include <gtest/gtest.h>
#include <unistd.h>

#include "harness.h"

namespace {

const std::string started = banner + processing;

// The brief report line of a file of one code line.
std::string line(const std::string& name) { return name + "\t1\t0\t1\n"; }

std::string lines(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += line(name);
  return text;
}

std::string passed_over(int n, const std::string& name) {
  return std::to_string(n) + " files under " + name +
         " have no language description and were passed over\n";
}

text_pairs with_names(text_pairs files, const std::string& names) {
  files.push_back({"names", names});
  return files;
}

// Names that sort differently one by one than as whole paths: "b-x.c" and
// "b.c" come before "b/", though "b" comes before both. A .gitignore
// outside a work tree means nothing.
const text_pairs tree = {
    {"src/a.c", "int a;\n"},       {"src/a-b.c", "int a;\n"},
    {"src/b.c", "int a;\n"},       {"src/b-x.c", "int a;\n"},
    {"src/b/c.c", "int a;\n"},     {"src/b/d/e.c", "int a;\n"},
    {"src/notes.txt", "notes\n"},  {"src/logo.png", "PNG\n"},
    {"src/.hidden.c", "int a;\n"}, {"src/.cache/x.c", "int a;\n"},
    {"top.py", "x = 1\n"},         {"lib/m.py", "x = 1\n"},
    {"empty/", ""},                {".gitignore", "*.c\n"},
    {"src/.git/y.c", "int a;\n"},
};
// A link to its own parent (a loop), a link to a file, one to nothing.
const std::string links =
    "ln -s .. src/b/up && ln -s ../a.c src/b/link.c && "
    "ln -s nowhere.c src/b/dangling.c";

const std::vector<std::string> all_c = {
    "src/a-b.c", "src/a.c", "src/b-x.c", "src/b.c",
    "src/b/c.c", "src/b/d/e.c", "src/b/link.c"};

velto_run walk(const std::string& names, std::vector<std::string> args = {}) {
  args.insert(args.end(), {"-db", "-i", "names"});
  return {.args = args, .files = with_names(tree, names), .setup = links};
}

const e2e_case walk_cases[] = {
    {"** at the end: every file below, in order of the whole path",
     walk("src/**\n"),
     {.out = lines(all_c), .err_has = {counting("src/a-b.c"),
                                       passed_over(2, "src/**")}}},
    {"** in the middle matches zero directories too",
     walk("src/**/*.c\n"), {.out = lines(all_c)}},
    {"** at the start",
     walk("**/*.py\n"), {.out = lines({"lib/m.py", "top.py"})}},
    {"a literal directory below **",
     walk("**/d/*.c\nsrc/b/**/d/*.c\n"),
     {.out = lines({"src/b/d/e.c", "src/b/d/e.c"})}},
    {"a component that names the dot finds hidden names, but not in .git",
     walk("src/**/.*\nsrc/**/.cache/*.c\n**/.git/*.c\n"),
     {.out = lines({"src/.hidden.c", "src/.cache/x.c"}),
      .err_has = {no_files("**/.git/*.c")}}},
    {"a wildcard component before **",
     walk("s*/**/e.c\n"), {.out = lines({"src/b/d/e.c"})}},
    {"nothing to match",
     walk("gone/**\nempty/**\nsrc/**/*.zz\n"),
     {.out = "", .err = started + no_files("gone/**") + no_files("empty/**") +
                        no_files("src/**/*.zz")}},
    {"files without a description: the summary alone",
     walk("src/**/*.txt\n"),
     {.out = "", .err = started + passed_over(1, "src/**/*.txt")}},
    {"-l gives every file the description it names",
     walk("src/**/*.txt\n", {"-l", "c"}),
     {.out = line("src/notes.txt"), .err = started + counting("src/notes.txt")}},
    {"a name without ** is expanded as before",
     walk("src/*.txt\n"),
     {.out = "src/notes.txt\t0\t0\t0\n",
      .err = started + counting("src/notes.txt") +
             "No language description for extension .txt in velto.pro\n"}},
};

TEST(tree, walks) {
  for (const e2e_case& c : walk_cases) check_case(c);
}

// A run whose files and directories `modes` (a chmod command) makes
// unreadable. Root runs velto as an unprivileged user, whom the modes stop.
velto_run unprivileged(const std::string& names, const std::string& modes) {
  velto_run run = walk(names);
  run.setup = "chmod 755 {dir}/.. {dir} && chmod -R a+rX . && " + modes;
  if (geteuid() == 0) {
    run.binary = "/usr/bin/setpriv";
    run.args.insert(run.args.begin(), {"--reuid=65534", "--regid=65534",
                                       "--clear-groups", VELTO_BINARY});
  }
  return run;
}

// A directory the walk cannot read is reported and passed over, and the
// run goes on; a file it cannot open ends the run from inside the walk.
TEST(tree, unreadable_directory_and_file) {
  check_run(unprivileged("src/**/*.c\n", "chmod 000 src/b"),
            {.out = lines({"src/a-b.c", "src/a.c", "src/b-x.c", "src/b.c"}),
             .err_has = {counting("src/b.c"),
                         "Unable to search directory src/b: Permission denied\n"}});
  check_run(unprivileged("src/**/*.c\n", "chmod 000 src/b/c.c"),
            {.code = 4,
             .out = lines({"src/a-b.c", "src/a.c", "src/b-x.c", "src/b.c"}),
             .err_has = {"Unable to open file src/b/c.c for reading\n"}});
}

std::string block(int files) {
  const std::string n = std::to_string(files);
  return "Total Number of Files: " + n + "\n   Physical Lines: " + n +
         "\n   Lines of Comments: 0\n   Number of Source Lines of Code: " + n +
         "\n";
}

// The shipped report by language of a tree in two languages, with -z:
// only the blocks of the languages present, each with its heading.
TEST(tree, report_of_the_languages_present) {
  const velto_run run = {
      .args = {"-z", "-r", VELTO_SOURCE_DIR "/templates/by-language.tpl",
               "-i", "names"},
      .files = with_names(tree, "src/**\n**/*.py\n")};
  check_run(run, {.out = "Source Lines by Language\n"
                         "(a file goes by 3 letters of its extension, "
                         "lower-cased: .java is jav, .C is c)\n\n"
                         "C\n" + block(6) + "\nPython\n" + block(2) + "\n\f"});
}

// A git work tree made in the test: ignore files at two levels, a negated
// pattern, an ignored directory, a file that git tracks though a rule
// matches it, the repository's exclude file and the user's global one.
const text_pairs repo = {
    {".gitignore", "build/\n*.gen.c\n!keep.gen.c\n"},
    {"src/.gitignore", "local/\n"},
    {"src/a.c", "int a;\n"},
    {"src/x.gen.c", "int a;\n"},
    {"src/keep.gen.c", "int a;\n"},
    {"src/local/l.c", "int a;\n"},
    {"src/t.tmp.c", "int a;\n"},
    {"build/out.c", "int a;\n"},
    {"build/tracked.c", "int a;\n"},
    {"vendor/v.c", "int a;\n"},
    {"home/.config/git/ignore", "*.tmp.c\n"},
};
const std::string make_repo =
    "git init -q && echo vendor/ >> .git/info/exclude && "
    "git add -f build/tracked.c";

velto_run in_repo(const std::string& names, std::vector<std::string> args = {},
                  const std::string& setup = make_repo) {
  args.insert(args.end(), {"-db", "-i", "names"});
  return {.args = args,
          .files = with_names(repo, names),
          .env = {{"HOME", "{dir}/home"}},
          .setup = setup};
}

const std::vector<std::string> every_c = {
    "build/out.c", "build/tracked.c", "src/a.c",   "src/keep.gen.c",
    "src/local/l.c", "src/t.tmp.c",   "src/x.gen.c", "vendor/v.c"};

const e2e_case repo_cases[] = {
    {"what git ignores is passed over; what it tracks is not",
     in_repo("**/*.c\n"),
     {.out = lines({"build/tracked.c", "src/a.c", "src/keep.gen.c"})}},
    {"a walk that starts below the top of the work tree",
     in_repo("src/**\n"), {.out = lines({"src/a.c", "src/keep.gen.c"})}},
    {"a start that git ignores: a note, and nothing counted",
     in_repo("build/**\nsrc/local/**\n"),
     {.out = lines({"build/tracked.c"}),
      .err = started + counting("build/tracked.c") +
             "src/local is ignored by git: the walk passes over what it holds "
             "(-a counts it)\n" + no_files("src/local/**")}},
    {"-a counts what git ignores",
     in_repo("**/*.c\n", {"-A"}), {.out = lines(every_c)}},
    {"a repository that cannot be opened: no rules, one warning",
     in_repo("**/*.c\n", {}, "git init -q && echo '[core' > .git/config"),
     {.out = lines(every_c),
      .err_has = {"Unable to open the git repository of . ("}}},
};

TEST(tree, git_ignore_rules) {
  for (const e2e_case& c : repo_cases) check_case(c);
}

}  // namespace
