// The table an update-log record is written into. log_write reaches the log
// table through this seam so that its retry rules can be exercised against
// errors (locks held by other programs) that a test cannot easily provoke
// in a real file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/value.h"

namespace zq::rc {

struct RunContext;

class LogTarget {
 public:
  virtual ~LogTarget() = default;
  // Each may raise db::Error like the recordset it stands for.
  virtual void add_new() = 0;
  virtual void set(std::string_view field, const db::Value& value) = 0;
  // The defined size of a text field in CP932 bytes; -1 for a field whose
  // texts are not cut (a memo).
  virtual int text_size(std::string_view field) = 0;
  virtual void update() = 0;
  virtual void cancel_update() = 0;
};

// log_write's attempts against `target` (see update_log.h). True when the
// row saved; else, with `reason` given, the description of the error that
// lost it there. The loss is the caller's to note. A row saved while the
// disk failed to flush the log's folder after its commit is noted as such
// (note_unconfirmed_log_commit), and `unconfirmed` (when given) gets the
// description of that failure.
bool write_log_record(RunContext& ctx, LogTarget& target, std::string_view a010,
                      std::string_view a011, std::string_view a012, int kind,
                      std::string_view m010, std::string_view m011,
                      std::string* reason = nullptr, std::string* unconfirmed = nullptr);

}  // namespace zq::rc
