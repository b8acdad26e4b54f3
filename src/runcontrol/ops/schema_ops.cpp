#include "runcontrol/ops/schema_ops.h"

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/recordset.h"
#include "runcontrol/common/helpers.h"

namespace zq::rc {

namespace {

constexpr std::string_view kDescription = "Description";

std::string_view template_name(std::string_view table, std::string_view template_table) {
  return template_table.empty() ? table : template_table;
}

bool has_field(const db::TableDef& def, std::string_view name) {
  return def.find_field(name) != nullptr;
}

// Copies the template field's "Description" onto the target field, when the
// template field has one.
void copy_field_description(db::Database& target, std::string_view table, const db::Database& templ,
                            const std::string& templ_table, const std::string& field) {
  db::Value value;
  try {
    value = templ.field_property(templ_table, field, std::string(kDescription));
  } catch (const db::Error& e) {
    if (e.number() == db::err::kPropertyNotFound) return;
    throw;
  }
  target.set_field_property(std::string(table), field,
                            db::Property{std::string(kDescription), db::DataType::Text, value});
}

}  // namespace

FieldSet::FieldSet(std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) add(n);
}

FieldSet& FieldSet::add(std::string_view name) {
  names_.emplace_back(name);
  return *this;
}

FieldSet& FieldSet::range(std::string_view first, std::string_view last) {
  ranges_.emplace_back(std::string(first), std::string(last));
  return *this;
}

bool FieldSet::contains(std::string_view name) const {
  for (const std::string& n : names_) {
    if (n == name) return true;
  }
  for (const auto& [first, last] : ranges_) {
    if (name >= first && name <= last) return true;
  }
  return false;
}

db::Field cloned_field(const db::Field& templ) {
  db::Field f;
  f.name = templ.name;
  f.type = templ.type;
  f.size = templ.size;
  if (templ.type == db::DataType::Text || templ.type == db::DataType::Memo) {
    f.allow_zero_length = templ.allow_zero_length;
  }
  f.required = templ.required;
  f.default_value = templ.default_value;
  return f;
}

db::Index cloned_index(const db::Index& templ) {
  db::Index ix;
  ix.name = templ.name;
  for (const db::IndexField& f : templ.fields) ix.fields.push_back(db::IndexField{f.name, f.descending});
  ix.primary = templ.primary;
  ix.required = templ.required;
  ix.unique = templ.unique;
  ix.ignore_nulls = templ.ignore_nulls;
  return ix;
}

void clone_template_field(db::Database& target, const db::Database& templ, std::string_view table,
                          const FieldSet& fields, FieldForm form, bool copy_description,
                          std::string_view template_table) {
  const std::string name(table);
  if (!target.has_table(name)) return;
  const std::string tname(template_name(table, template_table));
  const db::TableDef tdef = templ.table_def(tname);
  if (form == FieldForm::replace) {
    // All fields of the set replaced in one go (one pass over the rows).
    std::vector<std::pair<db::Field, db::Value>> replaced;
    for (const db::Field& tf : tdef.fields) {
      if (fields.contains(tf.name)) replaced.emplace_back(cloned_field(tf), db::Value());
    }
    if (replaced.empty()) return;
    // Fields the target lacks altogether are only appended: in one rebuild.
    const db::TableDef now = target.table_def(name);
    bool all_new = true;
    std::vector<db::Field> added;
    for (const auto& [f, v] : replaced) {
      all_new = all_new && !has_field(now, f.name);
      added.push_back(f);
    }
    if (all_new) {
      target.append_fields(name, added);
    } else {
      target.replace_fields_filled(name, replaced);
    }
    if (copy_description) {
      for (const auto& [f, v] : replaced) copy_field_description(target, table, templ, tname, f.name);
    }
    return;
  }
  // The fields the target lacks, appended together in one rebuild.
  const db::TableDef now = target.table_def(name);
  std::vector<db::Field> added;
  for (const db::Field& tf : tdef.fields) {
    if (fields.contains(tf.name) && !has_field(now, tf.name)) added.push_back(cloned_field(tf));
  }
  target.append_fields(name, added);
  if (copy_description) {
    for (const db::Field& f : added) copy_field_description(target, table, templ, tname, f.name);
  }
}

void clone_template_field_filled(db::Database& target, const db::Database& templ, std::string_view table,
                                 const FieldSet& fields, FieldForm form, const FieldFill& fill) {
  const std::string name(table);
  if (!target.has_table(name)) return;
  const db::TableDef tdef = templ.table_def(name);
  if (form == FieldForm::replace) {
    // Every field of the set replaced in one go: one pass over the rows.
    std::vector<std::pair<db::Field, db::Value>> replaced;
    for (const db::Field& tf : tdef.fields) {
      if (fields.contains(tf.name)) replaced.emplace_back(cloned_field(tf), fill(tf.name));
    }
    if (!replaced.empty()) target.replace_fields_filled(name, replaced);
    return;
  }
  std::vector<std::pair<std::string, db::Value>> kept;
  db::TableDef now = target.table_def(name);  // kept up to date with the fields appended
  for (const db::Field& tf : tdef.fields) {
    if (!fields.contains(tf.name)) continue;
    const db::Value v = fill(tf.name);
    if (has_field(now, tf.name)) {
      if (!v.is_null()) kept.emplace_back(tf.name, v);
      continue;
    }
    const db::Field f = cloned_field(tf);
    if (v.is_null()) {
      target.append_field(name, f);
    } else {
      target.append_field_filled(name, f, v);
    }
    now.fields.push_back(f);
  }
  if (!kept.empty()) target.update_rows(name, kept);
}

namespace {

// The retype of retype_field_w made in the catalog alone, where the stored
// values stay as they are (the old value copied, a type that keeps its form:
// every retype from Text(n) to Text(m)): the same fields, order, definitions,
// descriptions and indexes as the copy through "W" fields gives, without a
// row being rewritten. Inside a nested transaction; false, with the target
// unchanged, when some field cannot be kept that way (another type, a value
// that does not fit, a field the target lacks).
bool retype_in_catalog(db::Database& target, const db::Database& templ, std::string_view table,
                       const db::TableDef& tdef, const FieldSet& fields, const RetypeOptions& options) {
  const std::string name(table);
  target.begin();
  try {
    for (const std::string& ix : options.recreate_indexes) {
      if (target.table_def(name).find_index(ix) != nullptr) target.delete_index(name, ix);
    }
    // The rows are checked for every field in one pass, where no field is
    // added or deleted between the retypes (a field added brings rules of
    // its own, a leftover "W" field deleted takes its rules away).
    bool rows_checked = false;
    {
      const db::TableDef now = target.table_def(name);
      std::vector<std::pair<std::string, db::Field>> retyped;
      bool alone = true;
      for (const db::Field& tf : tdef.fields) {
        if (options.clone_alongside.contains(tf.name)) alone = false;
        if (!fields.contains(tf.name)) continue;
        const db::Field* old = now.find_field(tf.name);
        if (old == nullptr || has_field(now, tf.name + "W")) alone = false;
        if (old != nullptr) retyped.emplace_back(old->name, cloned_field(tf));
      }
      if (alone) {
        if (!target.fields_keep_values(name, retyped)) {
          target.rollback();
          return false;
        }
        rows_checked = true;
      }
    }
    std::vector<const db::Field*> chosen;
    for (const db::Field& tf : tdef.fields) {
      if (fields.contains(tf.name)) {
        const db::TableDef now = target.table_def(name);
        const db::Field* old = now.find_field(tf.name);
        if (old == nullptr) {
          target.rollback();
          return false;
        }
        if (has_field(now, tf.name + "W")) target.delete_field(name, tf.name + "W");
        if (!target.replace_field_keeping_values(name, old->name, cloned_field(tf), rows_checked)) {
          target.rollback();
          return false;
        }
        chosen.push_back(&tf);
      } else if (options.clone_alongside.contains(tf.name)) {
        if (has_field(target.table_def(name), tf.name)) target.delete_field(name, tf.name);
        target.append_field(name, cloned_field(tf));
      }
    }
    if (options.copy_description) {
      for (const db::Field* tf : chosen) copy_field_description(target, table, templ, name, tf->name);
    }
    for (const std::string& ix : options.recreate_indexes) {
      clone_template_index(target, templ, table, IndexForm::replace_by_name, ix);
    }
  } catch (const db::Error& e) {
    // The copy through "W" fields meets the same fault and reports it; a
    // failure of the machine is passed on at once.
    if (e.environmental()) {
      rollback_passing_on(target);
      throw;
    }
    target.rollback();
    return false;
  }
  target.commit();
  return true;
}

}  // namespace

std::vector<std::string> resume_retype_w(db::Database& target, std::string_view table, const FieldSet& fields) {
  const std::string name(table);
  std::vector<std::string> resumed;
  if (!target.has_table(name)) return resumed;
  const db::TableDef now = target.table_def(name);
  for (const db::Field& f : now.fields) {
    if (f.name.size() < 2 || f.name.back() != 'W') continue;
    const std::string old = f.name.substr(0, f.name.size() - 1);
    if (fields.contains(old) && !has_field(now, old)) resumed.push_back(old);
  }
  for (const std::string& old : resumed) target.rename_field(name, old + "W", old);
  return resumed;
}

void retype_field_w(db::Database& target, const db::Database& templ, std::string_view table,
                    const FieldSet& fields, const RetypeOptions& options) {
  const std::string name(table);
  if (!target.has_table(name)) return;
  const db::TableDef tdef = templ.table_def(name);
  const std::vector<std::string> resumed =
      options.create_only ? std::vector<std::string>{} : resume_retype_w(target, table, fields);
  // The value rule, but for the fields taken back: their copy is made.
  RetypeValue value = options.value;
  if (value && !resumed.empty()) {
    value = [rule = options.value, resumed](const db::Recordset& row, std::string_view field) {
      for (const std::string& r : resumed) {
        if (r == field) return row.get(field);
      }
      return rule(row, field);
    };
  }
  if (!options.create_only && !value && retype_in_catalog(target, templ, table, tdef, fields, options)) {
    return;
  }

  // The template fields of the set, in the template's order.
  std::vector<const db::Field*> chosen;
  for (const db::Field& tf : tdef.fields) {
    if (fields.contains(tf.name)) chosen.push_back(&tf);
  }

  // 1. Temporary fields (a leftover of an earlier failed run goes first),
  // and the fields cloned alongside, in the template's order. Appends that
  // follow one another without a deletion between them are made together.
  {
    db::TableDef now = target.table_def(name);  // with the fields waiting to be appended
    std::vector<db::Field> pending;
    for (const db::Field& tf : tdef.fields) {
      db::Field f = cloned_field(tf);
      if (fields.contains(tf.name)) {
        f.name += "W";
      } else if (!options.clone_alongside.contains(tf.name)) {
        continue;
      }
      if (has_field(now, f.name)) {
        target.append_fields(name, pending);
        pending.clear();
        target.delete_field(name, f.name);
        now = target.table_def(name);
      }
      now.fields.push_back(f);
      pending.push_back(std::move(f));
    }
    target.append_fields(name, pending);
  }
  if (options.create_only) return;

  // 2. Values, row by row in Key00 order (the engine converts each value).
  {
    db::Recordset rs = target.open_recordset(name);
    if (target.table_def(name).find_index("Key00") != nullptr) rs.set_index("Key00");
    if (rs.record_count() > 0) {
      rs.move_first();
      while (!rs.eof()) {
        rs.edit();
        for (const db::Field* tf : chosen) {
          db::Value v = value ? value(rs, tf->name) : rs.get(tf->name);
          rs.set(tf->name + "W", v);
        }
        rs.update();
        rs.move_next();
      }
    }
    rs.close();
  }

  // 3. Indexes that use the old fields go before the fields can.
  for (const std::string& ix : options.recreate_indexes) {
    if (target.table_def(name).find_index(ix) != nullptr) target.delete_index(name, ix);
  }
  // 4, 5. Old fields out, temporary fields renamed.
  {
    const db::TableDef now = target.table_def(name);
    std::vector<std::string> old_fields;
    for (const db::Field* tf : chosen) {
      if (has_field(now, tf->name)) old_fields.push_back(tf->name);
    }
    target.delete_fields(name, old_fields);
  }
  for (const db::Field* tf : chosen) target.rename_field(name, tf->name + "W", tf->name);
  if (options.copy_description) {
    for (const db::Field* tf : chosen) copy_field_description(target, table, templ, name, tf->name);
  }
  // 6. Indexes again, from the template.
  for (const std::string& ix : options.recreate_indexes) {
    clone_template_index(target, templ, table, IndexForm::replace_by_name, ix);
  }
}

void clone_template_index(db::Database& target, const db::Database& templ, std::string_view table,
                          IndexForm form, std::string_view index_name) {
  const std::string name(table);
  if (!target.has_table(name)) return;
  const db::TableDef tdef = templ.table_def(name);
  switch (form) {
    case IndexForm::add_if_missing:
    case IndexForm::add_all:
      for (const db::Index& ti : tdef.indexes) {
        if (form == IndexForm::add_if_missing &&
            target.table_def(name).find_index(ti.name) != nullptr) {
          continue;
        }
        target.append_index(name, cloned_index(ti));
      }
      return;
    case IndexForm::replace_by_name:
    case IndexForm::add_by_name: {
      const std::string ix(index_name);
      if (form == IndexForm::replace_by_name && target.table_def(name).find_index(ix) != nullptr) {
        target.delete_index(name, ix);
      }
      if (const db::Index* ti = tdef.find_index(ix)) target.append_index(name, cloned_index(*ti));
      return;
    }
  }
}

void recreate_table_from_template(db::Database& target, const db::Database& templ,
                                  std::string_view table, TableDelete how,
                                  bool copy_field_descriptions, std::string_view template_table) {
  const std::string name(table);
  const std::string tname(template_name(table, template_table));
  // Read everything from the template before the target changes, so that a
  // missing template or description fails with the old table still there.
  const db::TableDef tdef = templ.table_def(tname);
  const db::Value description = templ.table_property(tname, std::string(kDescription));

  switch (how) {
    case TableDelete::unconditional:
      target.delete_table(name);
      break;
    case TableDelete::if_present:
      if (target.has_table(name)) target.delete_table(name);
      break;
    case TableDelete::repeatedly:
      // Bounded: a table that does not go away must not hang the run.
      for (int i = 0; i < 16 && target.has_table(name); ++i) target.delete_table(name);
      if (target.has_table(name)) {
        throw db::Error(db::err::kTableExists, "テーブル " + name + " を削除できませんでした。");
      }
      break;
    case TableDelete::none:
      break;
  }

  db::TableDef def;
  def.name = name;
  for (const db::Index& ti : tdef.indexes) def.indexes.push_back(cloned_index(ti));
  for (const db::Field& tf : tdef.fields) def.fields.push_back(cloned_field(tf));
  target.create_table(def);
  if (copy_field_descriptions) {
    for (const db::Field& tf : tdef.fields) copy_field_description(target, table, templ, tname, tf.name);
  }
  target.set_table_property(name, db::Property{std::string(kDescription), db::DataType::Text, description});
}

}  // namespace zq::rc
