/*
 * Compares the columns that the program's table records name with those the database reports, and
 * words each gap as a line someone can act on. Records enter a process-wide registry through
 * register_table_record; needed_schema copies it out under the same lock, and check_schema looks
 * each entry up in information_schema. For a missing column the suggested ALTER TABLE takes its
 * definition from the embedded schema text. Nothing here changes the database.
 */
#include "db/schema.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include <boost/describe.hpp>

#include "db/mapping.hpp"
#include "db/sql_text.hpp"

namespace db {

// db/schema.sql, embedded at build time.
extern const unsigned char schema_sql_data[];
extern const std::size_t schema_sql_size;

namespace {

// mu guards tables. The sets merge columns registered twice and keep the report in a stable order.
struct Registry {
    std::mutex mu;
    std::map<std::string, std::set<std::string>, std::less<>> tables;
};
Registry& registry() {
    // Built on first use, so records can register during static initialisation, whatever order the
    // source files are initialised in.
    static Registry r;
    return r;
}

struct SchemaColumn {
    std::string TABLE_NAME, COLUMN_NAME;
};
BOOST_DESCRIBE_STRUCT(SchemaColumn, (), (TABLE_NAME, COLUMN_NAME))

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == ',')) s.remove_suffix(1);
    return s;
}

// The block of CREATE TABLE of the table in the schema text, "" when none.
std::string_view create_block(std::string_view sql, std::string_view table) {
    // The trailing " (" makes the name match whole: looking for "user" does not find "user_log".
    const std::string head = "CREATE TABLE IF NOT EXISTS " + std::string(table) + " (";
    auto at = sql.find(head);
    if (at == std::string_view::npos) return {};
    // The block ends at a ")" that starts a line, so the one in VARCHAR(32) does not cut it short.
    auto end = sql.find("\n)", at);
    return sql.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

}  // namespace

namespace detail {
bool register_table_record(std::string_view table, const std::vector<std::string>& columns) {
    auto& r = registry();
    std::lock_guard lk(r.mu);
    auto& cols = r.tables[std::string(table)];
    cols.insert(columns.begin(), columns.end());
    // The constant result lets a static variable's initialiser make the call.
    return true;
}
}  // namespace detail

std::vector<NeededTable> needed_schema() {
    auto& r = registry();
    std::lock_guard lk(r.mu);
    std::vector<NeededTable> out;
    for (const auto& [table, cols] : r.tables) out.push_back({table, {cols.begin(), cols.end()}});
    return out;
}

std::string column_definition(std::string_view sql, std::string_view table, std::string_view column) {
    std::string_view block = create_block(sql, table);
    // Starts after the first newline, which skips the CREATE TABLE line itself.
    std::size_t pos = block.find('\n');
    while (pos != std::string_view::npos && pos < block.size()) {
        auto next = block.find('\n', pos + 1);
        std::string_view line = trim(block.substr(pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1));
        pos = next;
        // The comment goes first, as it hides the trailing comma from trim: "phone VARCHAR(32), --
        // mobile" becomes "phone VARCHAR(32)".
        if (auto comment = line.find(" -- "); comment != std::string_view::npos) line = trim(line.substr(0, comment));
        // A blank must follow the name, or "phone" would match the line of "phone_code".
        if (line.size() > column.size() && line.substr(0, column.size()) == column &&
            (line[column.size()] == ' ' || line[column.size()] == '\t')) {
            // the definition with its runs of blanks made one
            std::string def;
            for (char c : line) {
                const char ch = c == '\t' ? ' ' : c;
                if (ch == ' ' && !def.empty() && def.back() == ' ') continue;
                def.push_back(ch);
            }
            return def;
        }
    }
    return {};
}

Result<std::vector<std::string>> check_schema(std::string_view group) {
    std::vector<SchemaColumn> have;
    static constexpr FixedRead kColumns(
        "SELECT TABLE_NAME, COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()");
    if (auto st = kColumns.Scan(have, group); !st.ok()) return st;
    // Names compare as MariaDB compares them on this system (case-insensitively for columns).
    std::map<std::string, std::set<std::string>> found;
    for (const auto& c : have) found[sql_text::lower(c.TABLE_NAME)].insert(sql_text::lower(c.COLUMN_NAME));
    const std::string_view sql(reinterpret_cast<const char*>(schema_sql_data), schema_sql_size);
    std::vector<std::string> lines;
    for (const auto& need : needed_schema()) {
        auto t = found.find(sql_text::lower(need.table));
        if (t == found.end()) {
            lines.push_back("table " + need.table + " is missing: create it with its CREATE TABLE of db/schema.sql");
            // One line covers a missing table; its columns are not listed one by one.
            continue;
        }
        for (const auto& col : need.columns) {
            if (t->second.count(sql_text::lower(col))) continue;
            std::string def = column_definition(sql, need.table, col);
            lines.push_back("table " + need.table + " has no column " + col + ": " +
                            (def.empty() ? "add it (db/schema.sql has no definition)"
                                         : "ALTER TABLE " + need.table + " ADD COLUMN " + def + ";"));
        }
    }
    return lines;
}

}  // namespace db
