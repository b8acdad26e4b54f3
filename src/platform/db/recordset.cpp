/*
 * Recordset is a movable handle that passes each call to a shared RecordsetImpl. Calls that need
 * an open recordset go through open_impl, which raises kObjectInvalid when the handle is empty or
 * its implementation was closed. The name, index, edit-mode and field-list accessors instead
 * answer with empty values on an empty handle, so they can still be read after close.
 */
#include "platform/db/recordset.h"

#include "platform/db/error.h"
#include "platform/db/recordset_impl.h"

namespace zq::db {

namespace {

// These give the accessors that return references something to return when the handle holds no
// implementation.
const std::string kEmpty;
const std::vector<Field> kNoFields;

RecordsetImpl& open_impl(const std::shared_ptr<RecordsetImpl>& impl) {
  if (!impl || !impl->is_open()) {
    throw jet_error(err::kObjectInvalid, {"Recordset"});
  }
  return *impl;
}

}  // namespace

Recordset::Recordset() = default;
Recordset::~Recordset() = default;
Recordset::Recordset(Recordset&&) noexcept = default;
Recordset& Recordset::operator=(Recordset&&) noexcept = default;
Recordset::Recordset(std::shared_ptr<RecordsetImpl> impl) : impl_(std::move(impl)) {}

bool Recordset::is_open() const { return impl_ && impl_->is_open(); }

// The implementation is closed first, so any other holder of the same shared RecordsetImpl also
// sees it closed; then this handle drops its share.
void Recordset::close() {
  if (impl_) impl_->close();
  impl_.reset();
}

const std::string& Recordset::table_name() const { return impl_ ? impl_->table_name() : kEmpty; }

void Recordset::set_index(const std::string& index_name) { open_impl(impl_).set_index(index_name); }
const std::string& Recordset::index() const { return impl_ ? impl_->index() : kEmpty; }
void Recordset::seek(std::string_view op, const std::vector<Value>& keys) { open_impl(impl_).seek(op, keys); }
bool Recordset::no_match() const { return open_impl(impl_).no_match(); }

void Recordset::move_first() { open_impl(impl_).move_first(); }
void Recordset::move_last() { open_impl(impl_).move_last(); }
void Recordset::move_next() { open_impl(impl_).move_next(); }
void Recordset::move_previous() { open_impl(impl_).move_previous(); }
bool Recordset::eof() const { return open_impl(impl_).eof(); }
bool Recordset::bof() const { return open_impl(impl_).bof(); }
std::int64_t Recordset::record_count() const { return open_impl(impl_).record_count(); }

void Recordset::add_new() { open_impl(impl_).add_new(); }
void Recordset::edit() { open_impl(impl_).edit(); }
void Recordset::update() { open_impl(impl_).update(); }
void Recordset::cancel_update() { open_impl(impl_).cancel_update(); }
void Recordset::del() { open_impl(impl_).del(); }
Recordset::EditMode Recordset::edit_mode() const { return impl_ ? impl_->edit_mode() : EditMode::None; }

// The name is turned into a position first, so an unknown name raises kItemNotFound before any
// value is read.
Value Recordset::get(std::string_view field) const {
  RecordsetImpl& r = open_impl(impl_);
  return r.get(r.field_pos(field));
}
Value Recordset::get(int position) const { return open_impl(impl_).get(position); }
void Recordset::set(std::string_view field, const Value& v) {
  RecordsetImpl& r = open_impl(impl_);
  r.set(r.field_pos(field), v);
}
void Recordset::set(int position, const Value& v) { open_impl(impl_).set(position, v); }

const std::vector<Field>& Recordset::fields() const { return impl_ ? impl_->fields() : kNoFields; }
// This counts the field definitions, so it gives 0 on a closed handle instead of raising.
int Recordset::field_count() const { return static_cast<int>(fields().size()); }

}  // namespace zq::db
