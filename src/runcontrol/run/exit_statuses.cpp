/*
 * Keeps one table of exit statuses with their causes and renders it in two forms: the wrapped
 * "Exit status:" help text and a Markdown list. A status 2 entry that follows another status 2
 * entry is shown as an indented sub-item of the entry before it, so the table's order decides the
 * layout. An entry's documentation link is appended only in the Markdown form.
 */
#include "runcontrol/run/exit_statuses.h"

#include <iterator>

namespace zq::rc {

namespace {

// The status 2 entry heads a list: each later entry with status 2 is one of
// its causes.
constexpr ExitCause kCauses[] = {
    {0, "the run ended without a failed upgrade, the update log took every record and the registry took "
        "the version-up flag",
     ""},
    {1, "the run could not start (also after 10 minutes of waiting for another run of the installation, "
        "or when a settings file, the workgroup file or the update log cannot be looked at), ended "
        "through an error box, or the command line was an unknown option (\"--...\")",
     "docs/failures.md#one-run-at-a-time"},
    {2, "any of these, each with its record in the update log (T000 of sys/ZQS.MDB) unless said "
        "otherwise:",
     ""},
    {2, "an upgrade failed", ""},
    {2, "installation category 5 could not be settled from the standard database for a fault of the "
        "machine",
     "docs/upgrades.md#installation-category-5"},
    {2, "a database path the system cannot look at (no access to a folder on the way, a failing disk, "
        "a loop of links), or one that holds something other than a file (a folder, a FIFO): it is never "
        "taken for a missing file",
     ""},
    {2, "the command line named an unknown kind, or a folder or file that is not there or cannot be "
        "looked at",
     ""},
    {2, "the folder mode could not list its folder, or left a file for a fault of the machine (one it "
        "cannot look at or open, locked past the wait, damaged) or a name of its search that holds a "
        "folder or a FIFO, while it went on with the others",
     ""},
    {2, "the update log could not take a record, took one whose commit the disk did not confirm (its "
        "folder's flush failed), or keeps a record under way that the run could not settle (said on "
        "standard error)",
     "docs/failures.md#when-the-update-log-cannot-be-written"},
    {2, "the registry refused the version-up flag (mainte/Mainte.verflg), also when the flag's file is "
        "written but its folder cannot be flushed to disk (said on standard error; the upgrades stand)",
     ""},
};

// Appends `text` to `out` in lines of at most `width` columns (words are
// never split), the first line after `first`, the others after `rest`.
void wrap(std::string& out, std::string_view text, std::string_view first, std::string_view rest,
          std::size_t width) {
  // Splits on each single blank, so a run of blanks survives as empty words and keeps its spacing.
  std::string line(first);
  bool empty = true;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    // A word moves to a new line only when the current line already holds a word, so a word wider
    // than the width stands alone and overflows. Example: at width 80, a 78-column line plus a
    // 3-column word needs 78+1+3=82 columns, so the word starts the next line.
    if (!empty && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      // The prefix counts toward the width, so continuation lines hold fewer columns of text by
      // the prefix's length.
      line = rest;
      empty = true;
    }
    if (!empty) line += ' ';
    line += word;
    empty = false;
  }
  // The last line is always written; empty text gives a line holding only the first prefix.
  out += line + "\n";
}

// An entry is a sub-item when the entry before it has the same status, and index 0 never is. In
// this table only the status 2 entries after the first one qualify.
bool in_list(std::size_t i) { return i > 0 && kCauses[i - 1].status == kCauses[i].status; }

}  // namespace

std::span<const ExitCause> exit_causes() { return kCauses; }

std::string exit_statuses_help() {
  std::string out = "Exit status:\n";
  for (std::size_t i = 0; i < std::size(kCauses); ++i) {
    const ExitCause& c = kCauses[i];
    if (in_list(i)) {
      // A sub-item's dash sits in the column where the head entry's text begins, and its
      // continuation lines align with the text after the dash.
      wrap(out, c.text, "     - ", "       ", 80);
    } else {
      wrap(out, c.text, "  " + std::to_string(c.status) + "  ", "     ", 80);
    }
  }
  return out;
}

std::string exit_statuses_markdown() {
  std::string out = "### Exit statuses\n\n";
  for (std::size_t i = 0; i < std::size(kCauses); ++i) {
    const ExitCause& c = kCauses[i];
    std::string text(c.text);
    if (!c.doc.empty()) {
      // The link text is the page path without its anchor, so "docs/failures.md#one-run-at-a-time"
      // shows as docs/failures.md while linking to the full target. Without a '#', find returns
      // npos and the whole path is kept.
      const std::string_view page = c.doc.substr(0, c.doc.find('#'));
      text.append(" ([").append(page).append("](").append(c.doc).append("))");
    }
    if (in_list(i)) {
      // Markdown lines wrap at 78 columns, and the two-space continuation keeps wrapped lines
      // inside their list item.
      wrap(out, text, "  - ", "    ", 78);
    } else {
      wrap(out, text, "- **" + std::to_string(c.status) + "**: ", "  ", 78);
    }
  }
  return out;
}

}  // namespace zq::rc
