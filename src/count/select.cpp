// count/select.cpp -- which path counts the lines at hand (choose_path),
// the paths this machine can run, and the one test knob that caps them.
// Every path counts each line exactly as the reference stepper does; a
// faster path takes the lines it can and hands the others down.
#include "count/detail/select.h"

#include <atomic>

#include "count/count.h"
#include "count/detail/context.h"
#include "count/detail/kernels.h"

using namespace count_detail;

namespace {

count_path detect_best() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("pclmul")) {
    if (__builtin_cpu_supports("avx512bw")) return path_lexer_avx512;
    if (__builtin_cpu_supports("avx2")) return path_lexer_avx2;
  }
#endif
  return default_portable_path;
}

// The test knob: the fastest path counting may take; -1: the best.
std::atomic<int> forced_path{-1};

}  // namespace

namespace count_detail {

const kernel* kernel_of(count_path path) {
  switch (path) {
    case path_lexer_scalar:
      return &scalar_kernel;
#if defined(__x86_64__)
    case path_lexer_avx2:
      return &avx2_kernel;
    case path_lexer_avx512:
      return &avx512_kernel;
#endif
    default:
      return nullptr;
  }
}

count_path path_ceiling() {
  const int forced = forced_path.load(std::memory_order_relaxed);
  return forced < 0 ? count_best_path() : static_cast<count_path>(forced);
}

path_choice choose_path(const count_context& c) {
  if (c.plan == nullptr) return {path_plain, "the plain step tables are forced", nullptr, nullptr};
  if (c.ceiling < path_lines) return {path_steps, "whole lines are not allowed", nullptr, nullptr};
  if (debug) return {path_steps, "the trace is on: lines are stepped", nullptr, nullptr};
  if (c.cont_on_next) return {path_steps, "the line before continues", nullptr, nullptr};
  const fast_mode& fm = *c.fast_current;
  if (fm.mode->cont_next != nullptr || fm.mode->cont_prev != nullptr || fm.mode->view != nullptr)
    return {path_steps, "the mode has a continuation or view indicator", nullptr, nullptr};
  const int32_t top = c.state[c.index].type;
  if (top == region_none) {
    if (fm.fused.ready < 0)
      return {path_steps, "the mode's lines cannot be fused", nullptr, nullptr};
    if (c.kernel == nullptr) return {path_lines, "the lexers are not allowed", nullptr, nullptr};
    if (fm.fused.base_may[static_cast<unsigned char>('\n')] != 0)
      return {path_lines, "a blank line may open a region", nullptr, nullptr};
    const lexer_run lex = c.kernel->lexer_for(fm.fused.lexer);
    if (lex == nullptr)
      return {path_lines, "no lexer is built for the mode's bytes", nullptr, nullptr};
    return {c.ceiling, nullptr, lex, nullptr};
  }
  if (top == region_comment) {
    const situation& s = c.plan->situation_of(c.tops[c.index].from, fm);
    if (s.line_ready < 0)
      return {path_lines, "the comment has too many stop bytes", nullptr, nullptr};
    if (c.kernel == nullptr) return {path_lines, "the lexers are not allowed", nullptr, nullptr};
    if (s.masks_ready < 0)
      return {path_lines, "the comment's markers are no short literals", nullptr, nullptr};
    return {c.ceiling, nullptr, nullptr, c.kernel->comments};
  }
  if (top == region_alternative)
    return {path_lines, "alternative lines have no lexer", nullptr, nullptr};
  return {path_steps, "the region on top is counted by steps", nullptr, nullptr};
}

}  // namespace count_detail

std::size_t count_context::lines(unsigned char* text, std::size_t length) {
  const auto bound = static_cast<std::ptrdiff_t>(length);
  std::ptrdiff_t done = 0;
  for (;;) {
    const path_choice choice = choose_path(*this);
    if (choice.path < path_lines) break;
    if (index == 0) {
      done += static_cast<std::ptrdiff_t>(
          code_lines(*fast_current, text + done, bound - done, choice.lexer));
      // A line that ended inside a comment: its lines follow at once.
      if (index == 0 || done == bound) break;
      continue;
    }
    if (state[index].type == region_alternative) {
      const std::ptrdiff_t n = alt_lines(text + done, bound - done);
      done += n;
      // The region closed on its last line: the lines after it follow.
      if (index != 0 || n == 0 || done == bound) break;
      continue;
    }
    // A comment region.
    done += static_cast<std::ptrdiff_t>(comment_lines(text + done, bound - done, choice.comments));
    if (done == bound) break;
    const std::ptrdiff_t end_line = comment_end_line(text + done, bound - done);
    if (end_line == 0) break;
    done += end_line;
  }
  sp.line = nullptr;
  return static_cast<std::size_t>(done);
}

const char* count_path_name(count_path path) {
  switch (path) {
    case path_plain:
      return "plain";
    case path_steps:
      return "steps";
    case path_lines:
      return "lines";
    case path_lexer_scalar:
      return "lexer-scalar";
    case path_lexer_avx2:
      return "lexer-avx2";
    case path_lexer_avx512:
      return "lexer-avx512";
    default:
      return "?";
  }
}

count_path count_best_path() {
  static const count_path best = detect_best();
  return best;
}

bool count_path_available(count_path path) {
  if (path < path_plain || path >= path_count) return false;
  if (path <= path_lexer_scalar) return true;
  // A vector lexer runs where the best is at least as wide.
  return path <= count_best_path();
}

bool count_force_path(count_path path) {
  if (!count_path_available(path)) return false;
  forced_path.store(path == count_best_path() ? -1 : path, std::memory_order_relaxed);
  return true;
}
