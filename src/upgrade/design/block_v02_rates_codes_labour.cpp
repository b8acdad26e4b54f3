// Block v<2: the first release change of design-document databases.
//
//  1. On request, the code conversion of generations 0 and 1.
//  2. T031 rates S020, S021 from percentages to fractions (S021 becomes the
//     surcharge above S020); S022 := 1.35.
//  3. T040 gets its new fields from the template (replace form).
//  4. Every T040 line: the code part of A016 moves into M900; overtime,
//     night and holiday labour corrections are cleared, each cleared line
//     logged with its document's name.
//  5. One box lists the documents whose corrections were cleared.
#include <string>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "platform/ui/ui.h"
#include "runcontrol/run_context.h"
#include "runcontrol/schema_ops.h"
#include "runcontrol/update_db.h"
#include "runcontrol/update_log.h"
#include "upgrade/design/block_support.h"
#include "upgrade/design/code_note.h"
#include "upgrade/design/design_blocks.h"

namespace zq::design {

namespace {

void ask_and_convert(rc::UpgradeContext& u) {
  if (!ask_code_conversion(u)) return;
  if (u.below(1)) convert_codes(u, 0);
  if (u.below(2)) convert_codes(u, 1);
}

void rates_to_fractions(rc::UpgradeContext& u) {
  SlotTable settings(u, kTableSlot, "T031");
  settings.edit_each([](db::Recordset& r) {
    // A Null makes its test false, so it stores 0.
    const db::Value s020 = r.get("S020");
    const db::Value s021 = r.get("S021");
    double surcharge = 0;
    if (!s020.is_null() && !s021.is_null() && s021.to_double() - s020.to_double() > 0) {
      surcharge = (s021.to_double() - s020.to_double()) / 100;
    }
    r.set("S021", db::Value(surcharge));
    const double base = !s020.is_null() && s020.to_double() > 0 ? s020.to_double() / 100 : 0.0;
    r.set("S020", db::Value(base));
    r.set("S022", db::Value(1.35));
  });
}

void line_fields_from_template(rc::UpgradeContext& u) {
  rc::UpdateDb upd(u.rc);
  if (!has_table(u, "T040")) return;
  rc::FieldSet fields{"A018", "A019"};
  fields.range("A050", "A053").range("C050", "C053").range("I040", "I044").range("M031", "M034");
  rc::clone_template_field(u.database(), upd.db(), "T040", fields, rc::FieldForm::replace);
  drop_caches(u, "T040");
}

// The documents whose labour corrections were cleared: one line per run of
// consecutive lines of a document, named from T030.
class ClearedDocuments {
 public:
  ClearedDocuments(rc::UpgradeContext& u, SlotTable& documents) : u_(u), documents_(documents) {}

  // The name of the line's document, looked up when the document differs
  // from the previous cleared line's (the first line always looks up).
  const std::string& name_of(const db::Value& number) {
    if (!looked_up_ || !(number == last_number_)) {
      looked_up_ = true;
      last_number_ = number;
      last_name_.clear();
      db::Recordset& doc = documents_.rs();
      doc.seek("=", {number});
      if (!doc.no_match()) {
        const db::Value a021 = doc.get("A021");
        const db::Value a022 = doc.get("A022");
        if (a021.is_null() && a022.is_null()) required(u_, doc, "A021");
        if (!a021.is_null()) last_name_ += a021.to_text();
        if (!a022.is_null()) last_name_ += a022.to_text();
      }
      list_ += last_name_ + "\r";
    }
    return last_name_;
  }

  const std::string& list() const { return list_; }

 private:
  rc::UpgradeContext& u_;
  SlotTable& documents_;
  bool looked_up_ = false;
  db::Value last_number_;
  std::string last_name_;
  std::string list_;
};

bool has_correction(const db::Recordset& r) {
  for (const char* f : {"C030", "C031", "C032"}) {
    if (number_or_zero(r.get(f)) != 0) return true;
  }
  return false;
}

void clear_labour_corrections(rc::UpgradeContext& u, db::Recordset& line,
                              ClearedDocuments& cleared) {
  const std::string& document = cleared.name_of(line.get("L000"));
  const std::string before = "VerUp前　時間外=" + required(u, line, "C030").to_text() +
                             "深夜=" + required(u, line, "C031").to_text() +
                             "休日=" + required(u, line, "C032").to_text();
  const std::string a011 = required(u, line, "A011").to_text();
  const std::string a012 = required(u, line, "A012").to_text();
  rc::log_write(u.rc, 0, before, a011, a012, rc::kLogInfo, "労務補正の設定をクリアしました。",
                document);
  line.set("I001", db::Value(1));
  for (const char* f : {"C030", "C031", "C032"}) line.set(f, db::Value(0));
}

// Steps 4 and 5.
void code_notes_and_labour_corrections(rc::UpgradeContext& u) {
  std::string list;
  {
    SlotTable documents(u, kSideSlot, "T030");
    SlotTable lines(u, kTableSlot, "T040");
    ClearedDocuments cleared(u, documents);
    lines.edit_each([&](db::Recordset& line) {
      const CodeNote note = split_code_note(required(u, line, "A016").to_text());
      line.set("M900", db::Value(note.m900));
      line.set("A016", db::Value(note.a016));
      if (has_correction(line)) clear_labour_corrections(u, line, cleared);
    });
    list = cleared.list();
  }
  if (list.empty()) return;
  u.rc.ui.beep();
  const std::string text =
      "労務単価補正の設定方法が変更になったため、以下の設計書において時間外補正の設定がクリアされました。\r"
      "補正の設定がクリアされた設計書はメンテナンス画面にてログを確認してください。\r"
      "※労務単価補正の再設定については、添付資料「時間外、夜間、休日作業にともなう労務単価補正について」をごらんください。\r"
      "\r" +
      list;
  u.rc.ui.message_box(text, "確認", ui::Icon::Exclamation, ui::Buttons::Ok);
}

}  // namespace

void fraction_rates_code_notes_and_labour_corrections(rc::UpgradeContext& u) {
  ask_and_convert(u);
  rates_to_fractions(u);
  line_fields_from_template(u);
  code_notes_and_labour_corrections(u);
}

}  // namespace zq::design
