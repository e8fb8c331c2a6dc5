// The path selector: which path it takes in each state, and the reason it
// gives for refusing a faster one.
#include <gtest/gtest.h>

#include <string>

#include "count/detail/context.h"
#include "count/detail/select.h"
#include "count/test_support.h"

namespace {

using count_detail::choose_path;
using count_detail::kernel_of;
using count_detail::path_choice;

// A row gives the ceiling and the state to build, then the path and reason that choose_path must
// answer with.
struct select_case {
  const char* what;
  count_path ceiling;
  bool trace;
  bool view;         // the mode has a view indicator
  bool in_comment;   // a block comment is open on the base
  count_path path;   // what is chosen
  // Matched as a substring, so a reason can be reworded around it.
  const char* why;   // part of the reason; null: no reason
};

TEST(choose_path, takes_the_fastest_the_state_admits) {
  const count_path best = count_best_path();
  const count_path lexer = best >= path_lexer_scalar ? best : path_lines;
  // choose_path returns at its first refusal, so a row must pass the checks ahead of the one it
  // names: "lines forced" clears the ceiling test and is refused only for its null kernel.
  const select_case cases[] = {
      {"plain forced", path_plain, false, false, false, path_plain, "plain"},
      {"steps forced", path_steps, false, false, false, path_steps, "not allowed"},
      {"lines forced", path_lines, false, false, false, path_lines, "lexers are not allowed"},
      {"trace", best, true, false, false, path_steps, "trace"},
      {"view", best, false, true, false, path_steps, "view"},
      {"code lines", best, false, false, false, lexer, nullptr},
      {"comment lines", best, false, false, true, lexer, nullptr},
      {"comment, lines forced", path_lines, false, false, true, path_lines, "not allowed"},
  };
  for (const select_case& c : cases) {
    SCOPED_TRACE(c.what);
    test_model m;
    description* d = add_example(m);
    // choose_path only tests this pointer for null; the markers chosen here don't affect the
    // result.
    if (c.view) m.pair(&d->mode->view, any("&"), at_c(40, ""));
    const auto plan = count_detail::build_plan(d);
    const count_context_ptr ctx = make_count_context();
    std::string name = "x.c";
    sym_list item{nullptr, name.data(), 0, 0, 0};
    ctx->ceiling = c.ceiling;
    // Set directly on the context, which leaves the process-wide forced path alone.
    ctx->kernel = kernel_of(c.ceiling);
    // The null plan is what yields path_plain; with a plan, so low a ceiling would give
    // path_steps.
    ctx->begin_file(d, &item, c.ceiling == path_plain ? nullptr : plan.get());
    if (c.in_comment) {
      const count_detail::fast_entry& e = plan->modes[0].lists[count_detail::list_comment].entries[0];
      ctx->open_region(region_comment, e.pair, &e);
    }
    // A global: it is cleared before the checks because a failing ASSERT_NE leaves the test at
    // once and would keep the trace on for later tests.
    debug = c.trace ? 1 : 0;
    const path_choice got = choose_path(*ctx);
    debug = 0;
    EXPECT_EQ(got.path, c.path) << count_path_name(got.path);
    if (c.why == nullptr) {
      EXPECT_EQ(got.refused, nullptr) << got.refused;
    } else {
      // Fatal, since building a std::string from a null pointer is undefined.
      ASSERT_NE(got.refused, nullptr);
      EXPECT_NE(std::string(got.refused).find(c.why), std::string::npos) << got.refused;
    }
  }
}

}  // namespace
