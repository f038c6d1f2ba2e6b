/*
 * Lists a talent's income and points and files withdrawals. The income list is put together from
 * three sources: the income rows, the platform of the project or selection each row names, and the
 * icon of that platform. A withdrawal first checks everything the client claims (row ids, amounts,
 * points) against the database, then freezes the payout account as JSON, and last files all
 * changes in one transaction. The checks run outside that transaction, so the filing repeats the
 * one that a simultaneous withdrawal could upset: whether the rows are still withdrawable.
 */
#include "app/talent/income.hpp"

#include <cmath>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/dao/brovik_talent_info.hpp"
#include "app/dao/brovvik_message_info.hpp"
#include "app/dao/brovvik_selection_info.hpp"
#include "app/dao/brovvik_talent_bank.hpp"
#include "app/dao/brovvik_talent_income.hpp"
#include "app/dao/brovvik_talent_point_record.hpp"
#include "app/dao/brovvik_withdraw_record.hpp"
#include "app/dao/info_third_platform.hpp"
#include "app/dao/project_info.hpp"
#include "app/model/dictionary.hpp"
#include "app/model/talent_tables.hpp"
#include "app/utils/ids.hpp"
#include "app/utils/messages.hpp"
#include "app/utils/talent_row.hpp"
#include "app/utils/text_limits.hpp"
#include "common/random.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "db/db.hpp"

namespace talent {

namespace {

namespace json = boost::json;
using app::Fail;

// Counts runs of the filing transaction, the first one included.
constexpr int kWithdrawIdTries = 5;
// Two digits give 100 possible tails, 00 to 99, for a talent and day before longer ones are
// needed.
constexpr int kShortTail = 2;
// Values of withdraw_status in an income row: a filing moves rows from the first to the second and
// selects only rows that hold the first.
constexpr std::int64_t kWithdrawable = 1;
constexpr std::int64_t kWithdrawing = 2;
constexpr std::size_t kMaxSearchInput = 256;

// Icon of each platform, by platform_id in decimal.
db::Status platform_icons(std::map<std::string, std::string>& icons) {
    // The whole table is read once, whatever the number of income rows. Keys are decimal text
    // because lookup() also returns the platform of a project or selection as text, and the two
    // are matched in icon_of.
    std::vector<model::InfoThirdPlatform> rows;
    if (auto st = dao::InfoThirdPlatform.Ctx().Scan(rows); !st.ok()) return st;
    for (const auto& p : rows) icons[std::to_string(p.platform_id)] = p.platform_icon;
    return {};
}

// value of `value_col` by `key_col` for the keys, one statement.
db::Status lookup(const db::Query& table, std::string_view key_col, std::string_view value_col,
                  const std::set<std::string>& keys, std::map<std::string, std::string>& out) {
    // An empty IN list is not valid SQL, so no query is made and out stays as it is.
    if (keys.empty()) return {};
    auto rows = table.Fields(key_col, value_col)
                    .Where(std::string(key_col) + " in (?)", std::vector<std::string>(keys.begin(), keys.end()))
                    .All();
    if (!rows.ok()) return rows.status();
    // A key without a row gets no entry, so readers must use find and handle the miss.
    for (const auto& row : *rows) out[row[key_col].to_string()] = row[value_col].to_string();
    return {};
}

// Amounts are compared as whole cents, since doubles rarely hold them exactly: 19.99 * 100 comes
// out just below 1999, which truncation would turn into 1998 and rounding makes 1999. The argument
// must be finite.
std::int64_t cents(double yuan) { return std::llround(yuan * 100.0); }

// Gives 100 for 2 and 1 for 0 or less; 18 digits is the most that fits into 64 signed bits.
std::int64_t power_of_ten(int digits) {
    std::int64_t n = 1;
    while (digits-- > 0) n *= 10;
    return n;
}

// A record id of the talent for the day that no record has, drawn among the free ones (wider
// once the short tails are all taken). An id of another day may be among those of a width
// (the day has no fixed width) and is just as taken.
db::Result<std::string> free_record_id(const std::string& talent_id, int day) {
    // An id with draw 0 is built just to obtain the fixed front part: cutting off its last two
    // digits leaves the prefix for the search. This keeps the id format in one place,
    // WithdrawRecordId.
    const std::string low = WithdrawRecordId(talent_id, day, 0, kShortTail);
    return utils::FreeTailId(dao::BrovvikWithdrawRecord.Ctx(), dao::BrovvikWithdrawRecord.Columns.WithdrawId,
                             std::string_view(low).substr(0, low.size() - kShortTail), kShortTail);
}

int day_of_year_now() {
    // The day follows the server's local time zone. tm_yday starts at 0, so 1 January becomes 1
    // and the last day of the year 365 or 366. localtime_r fills a local struct and is thus usable
    // from several threads.
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_yday + 1;
}

}  // namespace

// Joins "6", the talent id from its eighth character on, the day and the padded draw. Talent
// "1234567890", day 45, draw 7 and two tail digits give "6" + "890" + "45" + "07" = "68904507". A
// draw with more digits than tail_digits is kept whole, not cut.
std::string WithdrawRecordId(std::string_view talent_id, int day_of_year, std::int64_t draw, int tail_digits) {
    std::string tail = std::to_string(draw);
    if (tail.size() < static_cast<std::size_t>(tail_digits))
        tail.insert(0, static_cast<std::size_t>(tail_digits) - tail.size(), '0');
    std::string id = "6";
    // substr throws when the start lies beyond the end, so shorter talent ids are left out; one of
    // exactly seven characters would add nothing anyway.
    if (talent_id.size() > 7) id += talent_id.substr(7);
    id += std::to_string(day_of_year);
    id += tail;
    return id;
}

// The JSON is stored in the withdrawal record, so the record keeps the payout account as it was at
// filing even if the bank row changes later.
std::string ReceiveInfo(const model::BrovvikTalentBank& bank) {
    json::value v = common::to_json(bank);
    auto& o = v.as_object();
    // Unset time stamps come out of the serializer as empty strings and are written as null
    // instead. A missing key is passed over.
    for (const char* key : {"create_at", "update_at"})
        if (auto* t = o.if_contains(key); t && t->is_string() && t->get_string().empty()) *t = nullptr;
    return common::serialize(v);
}

app::Result<IncomeList> GetTalentIncomeInfo(const frame::Login& login, const app::Parsed<GetTalentIncomeReq>& parsed) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    if (!parsed.ok()) return Fail(-2, "params error");
    const GetTalentIncomeReq& in = *parsed;
    if (auto fits = utils::OverLimit({{"search_input", in.search_input, kMaxSearchInput}}); !fits) return Fail(-2, fits.error().message);

    std::vector<model::BrovvikTalentIncome> rows;
    // The request's type selects by withdraw_status; it is not the type of an income row, which
    // tells projects from selections further down.
    if (auto st = dao::BrovvikTalentIncome.Ctx()
                      .Where("talent_id = ? and withdraw_status = ?", *talent, in.type)
                      .Scan(rows);
        !st.ok())
        return Fail(-3, st.message());

    std::map<std::string, std::string> icons;
    // The icons are needed only when there are rows to show, so a talent without income costs no
    // extra query.
    if (!rows.empty())
        if (auto st = platform_icons(icons); !st.ok()) return Fail(-1, "Get platform failed");

    // The platform of every project and selection named, two statements for the whole list.
    std::set<std::string> project_ids, selection_ids;
    // The sets drop repeated ids, so many income rows of one project ask for it once. Rows of
    // another type add nothing here and are skipped when the list is built.
    for (const auto& r : rows) {
        if (r.type == 1) project_ids.insert(r.project_id);
        if (r.type == 2) selection_ids.insert(r.selection_id);
    }
    std::map<std::string, std::string> project_platform, selection_platform;
    const auto& pc = dao::ProjectInfo.Columns;
    const auto& sc = dao::BrovvikSelectionInfo.Columns;
    if (auto st = lookup(dao::ProjectInfo.Ctx(), pc.ProjectId, pc.ProjectPlatform, project_ids, project_platform);
        !st.ok())
        return Fail(-1, "Get fullproject info failed");
    if (auto st = lookup(dao::BrovvikSelectionInfo.Ctx(), sc.SelectionId, sc.Platform, selection_ids,
                         selection_platform);
        !st.ok())
        return Fail(-1, "Get fullproject info failed");

    // Goes from id to platform to icon. If the project is gone or its platform has no icon row,
    // the text is empty and the income row is still listed.
    auto icon_of = [&](const std::map<std::string, std::string>& platforms, const std::string& key) {
        auto p = platforms.find(key);
        if (p == platforms.end()) return std::string();
        auto i = icons.find(p->second);
        return i == icons.end() ? std::string() : i->second;
    };

    IncomeList list;
    for (const auto& r : rows) {
        TalentIncomeInfo info;
        if (r.type == 1) {
            info.project_id = r.project_id;
            info.task_id = r.task_id;
            info.platform_icon_url = icon_of(project_platform, r.project_id);
        } else if (r.type == 2) {
            // Selections use the same two output fields as projects, so a client needs info.type
            // to know what project_id and task_id refer to.
            info.project_id = r.selection_id;
            info.task_id = r.sectask_id;
            info.platform_icon_url = icon_of(selection_platform, r.selection_id);
        } else {
            continue;
        }
        info.id = r.id;
        info.brand_name = r.brand_name;
        info.task_name = r.task_name;
        info.type = r.type;
        info.photo_url = r.photo_url;
        info.team_id = r.team_id;
        info.income = r.income;
        info.income_type = r.income_type;
        info.withdraw_status = r.withdraw_status;
        info.income_at = r.income_at;
        info.withdraw_at = r.withdraw_at;
        // The list is created with its first entry; without any listed row the optional stays
        // empty instead of holding an empty list.
        if (!list) list.emplace();
        list->push_back(std::move(info));
    }
    return app::Ok(std::move(list));
}

namespace {

// The income ids of a withdrawal, in order, duplicates kept: the list read with the one
// integer reader; nullopt for more than kMaxWithdrawIncomeRows of them.
std::optional<std::vector<std::int64_t>> income_ids(std::string_view list) {
    std::size_t commas = 0;
    for (char ch : list)
        if (ch == ',') ++commas;
    // Checked before anything is parsed or reserved, so an oversized request costs little. A
    // 64-bit number takes at most 20 characters with its sign, and 21 leaves room for the comma.
    if (commas + 1 > kMaxWithdrawIncomeRows || list.size() > kMaxWithdrawIncomeRows * 21) return std::nullopt;
    std::vector<std::int64_t> ids;
    ids.reserve(commas + 1);
    // One id is read per pass, so the result has one entry more than there are commas: "5,7,7"
    // gives 5, 7, 7, and even an empty list gives one entry. The piece after the last comma ends
    // the loop.
    while (true) {
        auto comma = list.find(',');
        ids.push_back(common::parse_int(list.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return ids;
}

// The talent's message of each income row that a withdrawal takes.
std::vector<model::BrovvikMessageInfo> withdrawal_messages(const std::vector<model::BrovvikTalentIncome>& rows,
                                                           const std::string& tid, const common::Timestamp& now) {
    std::vector<model::BrovvikMessageInfo> messages;
    messages.reserve(rows.size());
    // Income types 1 to 4 select messages 25 to 28. Other types are not refused here but in
    // file_withdrawal, before the messages are stored.
    for (const auto& r : rows) messages.push_back(utils::TalentMessage(24 + r.income_type, 2, tid, r.task_name, now));
    return messages;
}

// Files the withdrawal in one transaction: the record, the income rows moved to
// "withdrawing" (only those still withdrawable: a filing of the same rows at the same moment
// finds fewer than it names and rolls back), the talent's balances and the messages. The
// record id is a short tail drawn at random; when it is taken, the transaction runs again
// with an id that a fresh look found free (wider once the short ones are all taken).
db::Status file_withdrawal(model::BrovvikWithdrawRecord& record, const std::vector<std::int64_t>& ids,
                           const std::vector<model::BrovvikTalentIncome>& rows,
                           const std::vector<model::BrovvikMessageInfo>& messages, double total_amount,
                           const common::Timestamp& now) {
    const auto& tc = dao::BrovikTalentInfo.Columns;
    const std::string& tid = record.talent_id;
    const int day = day_of_year_now();
    // The first id is drawn blindly, from 0 to 99, without asking the database; a clash shows up
    // as a duplicate key on insert.
    record.withdraw_id = WithdrawRecordId(tid, day, common::random_int(0, power_of_ten(kShortTail) - 1));
    db::Status st;
    // Each pass is a complete transaction, as a failed insert rolls the whole attempt back. Only
    // the record id differs between passes.
    for (int attempt = 1;; ++attempt) {
        bool id_taken = false;
        st = dao::BrovvikWithdrawRecord.Transaction([&](db::Tx& tx) -> db::Status {
            // The record goes in first, so a taken id is found before income rows or balances are
            // touched. Only a duplicate key at this insert leads to another try.
            if (auto ins = dao::BrovvikWithdrawRecord.Ctx().Tx(tx).Insert(record); !ins.ok()) {
                id_taken = ins.duplicate_key();
                return ins;
            }
            auto moved = dao::BrovvikTalentIncome.Ctx()
                             .Tx(tx)
                             .Where("id IN (?) and talent_id = ? and withdraw_status = ?", ids, tid, kWithdrawable)
                             .Update(db::Map{{"withdraw_status", kWithdrawing}, {"withdraw_at", now}});
            if (!moved.ok()) return moved.status();
            // The update counts the rows it moved. If three ids were named and another filing has
            // just taken one of them, only two move, and the error undoes this record and those
            // two moves.
            if (*moved != static_cast<std::int64_t>(ids.size()))
                return db::Status::Error("income rows are no longer withdrawable");
            // Both balances change by a difference computed in the database, not by a value read
            // earlier, so changes made in between are not overwritten. The same amount leaves one
            // column and enters the other.
            if (auto r = dao::BrovikTalentInfo.Ctx()
                             .Tx(tx)
                             .Where("id = ?", tid)
                             .Update(db::Map{{std::string(tc.Withdrawing), db::Plus(total_amount)},
                                             {std::string(tc.Canwithdraw), db::Minus(total_amount)}});
                !r.ok())
                return r.status();
            // An error returned here still rolls back the record, the moved rows and the balances,
            // as nothing has been committed yet.
            for (const auto& r : rows)
                if (r.income_type < 1 || r.income_type > 4)
                    return db::Status::Error("unknown income_type " + std::to_string(r.income_type));
            return utils::AddMessages(tx, messages);
        });
        // Ends on success, on a failure that a new id would not cure, or after the fifth run,
        // whose duplicate-key status is then returned.
        if (st.ok() || !id_taken || attempt == kWithdrawIdTries) break;
        // Uses the day taken before the loop, so a retry past midnight keeps looking among ids of
        // the same day.
        auto free = free_record_id(tid, day);
        if (!free.ok()) return free.status();
        record.withdraw_id = *free;
    }
    return st;
}

}  // namespace

// The checks run from cheap to costly and stop at the first failure. Nothing is written before
// file_withdrawal, so the codes -1 to -7 leave the database unchanged.
app::Result<> Withdraw(const frame::Login& login, const app::Parsed<WithdrawInfo>& parsed) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, talent.error().message);
    const std::string& tid = *talent;
    if (!parsed.ok()) return Fail(-2, parsed.error);
    const WithdrawInfo& in = *parsed;

    const auto ids = income_ids(in.income_id_list);
    if (!ids) return Fail(-3, "Req IncomeIdList Error");
    std::vector<model::BrovvikTalentIncome> rows;
    if (auto st = dao::BrovvikTalentIncome.Ctx()
                      .Where("talent_id = ? and withdraw_status = ?", tid, kWithdrawable)
                      .Where("id IN (?)", *ids)
                      .Scan(rows);
        !st.ok())
        return Fail(-4, st.message());
    // IN returns a row once however often its id is named, so the sizes differ for repeated ids as
    // well as for unknown, foreign or already withdrawn ones: "5,7,7" has three ids but at most
    // two rows.
    if (rows.size() != ids->size()) return Fail(-3, "Req IncomeIdList Error");

    // The amounts must be those of the chosen rows: the total to the cent, the amount paid
    // out between 0 and the total, no negative points.
    double sum = 0;
    for (const auto& r : rows) sum += r.income;
    // The finite checks must come first, because rounding NaN or infinity to an integer has no
    // defined result. For rows of 10.10 and 19.90 the total must be 30.00, and a payout of 29.50
    // passes while 30.01 does not.
    if (!std::isfinite(in.total_amount) || !std::isfinite(in.real_amount) || cents(in.total_amount) != cents(sum) ||
        cents(in.real_amount) < 0 || cents(in.real_amount) > cents(in.total_amount) || in.point < 0)
        return Fail(-3, "Req Amount Error");

    const auto& tc = dao::BrovikTalentInfo.Columns;
    auto balance = dao::BrovikTalentInfo.Ctx().Fields(tc.Point).Where("id = ?", tid).ReadValue();
    if (!balance.ok()) return Fail(-5, balance.message());
    // The points offered may equal the balance but not exceed it.
    if (balance->to_int() < in.point) return Fail(-3, "Req Point Error");

    model::BrovvikTalentBank bank;
    if (auto st = dao::BrovvikTalentBank.Ctx().Where("talent_id = ?", tid).Scan(bank); !st.ok())
        return Fail(-6, st.message());
    std::string receive_info;
    // Building the JSON can throw; the exception is turned into code -7 here so that it does not
    // leave the operation.
    try {
        receive_info = ReceiveInfo(bank);
    } catch (const std::exception& e) {
        return Fail(-7, e.what());
    }

    // One time stamp serves the record, the income rows and the messages, so they can be matched
    // exactly.
    const auto now = common::Timestamp::now();
    // income_id_list keeps the client's text as sent, not a list rebuilt from the parsed ids.
    model::BrovvikWithdrawRecord record{.withdraw_id = {},  // drawn when filed
                                       .talent_id = tid,
                                       .withdraw_amount = in.total_amount,
                                       .amount_payable = in.real_amount,
                                       .pay_point = in.point,
                                       .income_id_list = in.income_id_list,
                                       .receive_info = std::move(receive_info),
                                       .status = 1,
                                       .bank_type = 2,
                                       .submit_at = now,
                                       .withdraw_at = {}};
    const auto messages = withdrawal_messages(rows, tid, now);
    // The parsed ids and the rows were matched above and must belong together: the ids drive the
    // update, the rows supply the income types.
    if (auto st = file_withdrawal(record, *ids, rows, messages, in.total_amount, now); !st.ok()) {
        common::println("[Withdraw Transaction] Error:" + st.message());
        return Fail(-8, "Add Withdraw Record failed: " + st.message());
    }
    return app::Ok();
}

app::Result<TalentPointInfo> GetTalentPointInfo(const frame::Login& login) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, talent.error().message);
    TalentPointInfo out;
    // The history is returned oldest first.
    if (auto st = dao::BrovvikTalentPointRecord.Ctx()
                      .Where(dao::BrovvikTalentPointRecord.Columns.TalentId, *talent)
                      .Order("income_at asc")
                      .Scan(out.talent_point_record);
        !st.ok())
        return Fail(-2, st.message());
    // The balance is read from the talent's row, not summed from the records above; these are two
    // separate reads.
    auto point = dao::BrovikTalentInfo.Ctx()
                     .Fields(dao::BrovikTalentInfo.Columns.Point)
                     .Where("id = ?", *talent)
                     .ReadValue();
    if (!point.ok()) return Fail(-2, point.message());
    out.point = point->to_int();
    return app::Ok(std::move(out));
}

}  // namespace talent
