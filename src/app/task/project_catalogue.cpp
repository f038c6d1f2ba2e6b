/*
 * Serves the project list and project detail to talents and switches a talent's collected mark on
 * a project. The list narrows the project table by filters, counts, reads one page of rows, then
 * adds recruit tiers from the database and view counters from Redis. The detail is what raises
 * those counters, once per talent and project, and it also records the day's browsing. Both sides
 * build the counter key through the same function from the id as a number, so they meet on one
 * key.
 */
#include "app/task/project_catalogue.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/dao/project_info.hpp"
#include "app/dao/recruit_strategy.hpp"
#include "app/model/project_catalogue.hpp"
#include "app/model/project_tables.hpp"
#include "app/utils/catalogue.hpp"
#include "app/utils/text_limits.hpp"
#include "common/datetime.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "db/db.hpp"
#include "redis/redis.hpp"

namespace task {

namespace {


// Ids are text in the project row but numbers in the list item.
std::int64_t number_of(const std::string& text) { return common::parse_int(text); }

// Integer value of a counter read from Redis; a value that is no integer reads as 0.
std::int64_t counter_value(const rds::Reply& r) {
    if (r.type == rds::Reply::Type::Integer) return r.integer;
    // GET on a project nobody has opened answers nil, which is neither type, so its counter shows
    // as 0.
    if (r.type != rds::Reply::Type::String) return 0;
    return common::parse_int(r.str);
}

// Copies only what the project row holds; RecruitStrategys and watched_num are filled later by
// GetProjectInfoList.
model::ProjectInfoListItem list_item(const model::ProjectInfo& p) {
    model::ProjectInfoListItem it;
    it.project_id = number_of(p.project_id);
    it.project_name = p.project_name;
    it.project_status = p.project_status;
    it.project_platform = p.project_platform;
    it.project_form = p.project_form;
    it.recruit_ddl = p.recruit_ddl;
    it.project_type = p.project_type;
    it.content_type = p.content_type;
    it.project_detail = p.project_detail;
    it.recruit_num = p.recruit_num;
    it.apply_num = p.apply_num;
    it.enterprise_id = number_of(p.enterprise_id);
    it.product_id = p.product_id;
    it.product_snap = p.product_snap;
    it.product_photo_snap = p.product_photo_snap;
    return it;
}

void print_filters(const std::optional<std::string>& search, const std::vector<std::string>& fee_forms,
                   const std::vector<std::string>& project_forms) {
    common::println("searchValue: " + search.value_or(""));
    common::println("feeFormList: " + utils::bracketed(fee_forms));
    common::println("projectList: " + utils::bracketed(project_forms));
}

// The current day as eight digits, with month 3 written as 03, so each day gives a different key
// of the same width.
std::string today_digits() {
    auto t = common::Timestamp::now();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.year, t.month, t.day);
    return buf;
}

}  // namespace

std::string ProjectViewKey(std::string_view project_id) { return "project:view:" + std::string(project_id); }

std::string UserViewedKey(std::string_view talent_id, std::string_view project_id) {
    return "user:viewed:" + std::string(talent_id) + ":" + std::string(project_id);
}

// One set per talent and day: talent 17 gets a new key when the date changes, and the old one runs
// out by its expiry.
std::string BrowseProjectKey(std::string_view date, std::string_view talent_id) {
    return "browseProject:" + std::string(date) + ":" + std::string(talent_id);
}

// The first failing check decides the answer, in the order page, fee form, task form, platform,
// search. Each wanted fee form adds its own condition: asking for 1 and 3 passes a project with
// "1,3" but not one with "1".
app::Result<model::ProjectInfoList> GetProjectInfoList(const app::QueryParsed<ProjectPageQuery>& at,
                                                      const app::Parsed<ProjectListQuery>& in) {
    common::println("进入种草主页");
    utils::Catalogue cat;
    if (auto done = cat.read_page(at->idx, at->cnt); !done) return app::Fail(done.error());

    utils::CatalogueFilter fee{"", "搜索条件稿费形式错误"};  // applied here: a project offers several
    utils::CatalogueFilter form{"project_form", "搜索条件任务形式错误"};
    utils::CatalogueFilter platform{"project_platform", "搜索条件平台类型错误"};
    if (auto done = cat.read_filter(in->feeform, fee); !done) return app::Fail(done.error());
    if (auto done = cat.read_filter(in->projectform, form); !done) return app::Fail(done.error());
    if (auto done = cat.read_filter(in->platform, platform); !done) return app::Fail(done.error());
    if (auto done = cat.read_search(in->searchvalue, -2); !done) return app::Fail(done.error());
    const std::vector<std::string>& fee_forms = fee.values;
    const std::vector<std::string>& project_forms = form.values;
    const std::optional<std::string>& search = cat.search;
    // A filter that lists nothing lets no project through.
    if ((platform.given() && platform.values.empty()) || (form.given() && form.values.empty()) ||
        (fee.given() && fee.values.empty()))
        return app::Fail(-4, "has no fullproject");

    const auto& c = dao::ProjectInfo.Columns;
    // In SQL a NULL fail_reason does not satisfy the <> test, so such a row would be left out as
    // well.
    auto cond = cat.where(dao::ProjectInfo.Ctx().Where("project_status >= ? and fail_reason <> ? and project_type = ?", 4, 2, 1),
                          {&platform, &form}, c.ProjectName);
    // Fee-form filter: a project offers several fee forms (a list like "1,3" in fee_form), and
    // passes when it offers every wanted one.
    if (fee.given())
        for (const auto& f : fee_forms) cond = std::move(cond).Where("find_in_set(?, fee_form) > 0", f);
    print_filters(search, fee_forms, project_forms);
    common::println("whereStr: " + cond.WhereText());

    // The count and the page's keys come from the catalogue's index; only the page's rows
    // are read from the table.
    constexpr std::string_view kPageOrder = "project_status asc, recruit_ddl asc, project_id asc";
    // The fee filter is passed here although cat.where did not get it: its conditions were added
    // to cond by the loop above, and it narrows the count like the other two.
    auto count = cat.count(cond, "project", c.ProjectId, {&platform, &form, &fee});
    // The count is the first read of the table here: a database failure is one of the selection.
    if (!count.ok()) return app::Fail(-3, "查询数据库失败");
    if (*count <= 0) return app::Fail(-4, "has no fullproject");
    // Needs the count, and comes before cat.max_page is copied into the answer.
    if (auto done = cat.count_pages(*count); !done) return app::Fail(done.error());

    std::vector<model::ProjectInfo> page;
    // With project_id as the last sort column, projects equal in status and deadline still have a
    // fixed order, so a project does not drift between pages.
    auto keys = cat.page_keys(cond.Order(kPageOrder), c.ProjectId);
    if (!keys.ok()) return app::Fail(-6, "查询数据库失败");
    // An IN list does not return rows in the order of its keys, so the same order is asked for
    // again. With no keys the query is skipped and the page stays empty.
    if (!keys->empty())
        if (auto st = dao::ProjectInfo.Ctx().Where("project_id in (?)", *keys).Order(kPageOrder).Scan(page); !st.ok())
            return app::Fail(-6, "查询数据库失败");

    model::ProjectInfoList out;
    out.max_page = cat.max_page;
    std::vector<model::ProjectInfoListItem> items;
    items.reserve(page.size());
    // items[i] and page[i] are the same project from here on; the tiers below are handed out by
    // that index, so neither list may be reordered or filtered alone.
    for (const auto& p : page) items.push_back(list_item(p));

    // The tiers of the whole page in one statement, handed to their projects.
    if (!page.empty()) {
        std::vector<std::string> ids;
        ids.reserve(page.size());
        for (const auto& p : page) ids.push_back(p.project_id);
        std::vector<model::ProjectRecruitStrategy> tiers;
        const auto& rc = dao::RecruitStrategy.Columns;
        // Sorted here once; the grouping below appends in reading order, so each project's tiers
        // stay sorted.
        if (auto st = dao::RecruitStrategy.Ctx()
                          .Where(rc.ProjectId, ids)
                          .Order("strategy_id asc, recruit_strategy_id asc")
                          .Scan(tiers);
            !st.ok())
            return app::Fail(-6, "查询数据库失败");
        std::unordered_map<std::string, std::vector<model::ProjectRecruitStrategy>> by_project;
        // The map takes its own copy of the project id before push_back moves the record out of t.
        for (auto& t : tiers) by_project[t.project_id].push_back(std::move(t));
        for (std::size_t i = 0; i < page.size(); ++i)
            if (auto it = by_project.find(page[i].project_id); it != by_project.end())
                items[i].RecruitStrategys = std::move(it->second);  // each project once on a page
    }

    // View counters of the page in one round trip.
    if (!items.empty()) {
        std::vector<std::string> keys;
        keys.reserve(items.size());
        // The id is written from its number, as GetProjectDetail does when it raises the counter.
        for (const auto& it : items) keys.push_back(ProjectViewKey(std::to_string(it.project_id)));
        // The commands hold views into keys, so keys must be complete before this and stay
        // unchanged until the pipeline has run.
        std::vector<std::vector<std::string_view>> cmds;
        cmds.reserve(keys.size());
        for (const auto& k : keys) cmds.push_back({"GET", k});
        try {
            auto replies = rds::pipeline(cmds);
            // Replies come in the order of the commands, so reply i belongs to item i.
            for (std::size_t i = 0; i < items.size() && i < replies.size(); ++i) {
                if (replies[i].is_error()) {
                    common::server_log().error("get project view counter: {}", replies[i].str);
                    // One failed counter gives up the whole list; no page with partly filled
                    // counters is returned.
                    return app::Fail(0, "Redis error");
                }
                items[i].watched_num = counter_value(replies[i]);
            }
        } catch (const std::exception& e) {
            common::server_log().error("get project view counter: {}", e.what());
            return app::Fail(0, "Redis error");
        }
    }
    out.ProjectInfos = std::move(items);
    return app::Ok(std::move(out));
}

// Reads the project, then counts the view, then records the browsing; the detail is returned only
// when all the Redis steps have succeeded.
app::Result<std::optional<model::ProjectDetail>> GetProjectDetail(const frame::Login& login,
                                                                 const app::QueryParsed<ProjectDetailQuery>& in) {
    auto talent = login.talent_id();
    if (!talent.ok()) return app::Fail(-1, "Get talent info failed");
    std::int64_t project_id = common::lenient_int(in->projectid);
    if (project_id == 0) return app::Fail(-2, "parse param error");
    // The query and the Redis keys use the parsed number written back as text, not the request's
    // own spelling.
    const std::string pid = std::to_string(project_id);

    // The project first: an id without a row leaves no key in Redis.
    std::optional<model::ProjectDetail> detail;
    if (auto st = dao::ProjectInfo.Ctx().Where(dao::ProjectInfo.Columns.ProjectId, pid).WithAll().Scan(detail);
        !st.ok())
        return app::Fail(-3, "data query failed");
    // An unknown project is a success with no data, and neither the counter nor the history is
    // touched.
    if (!detail) return app::Ok(std::move(detail));

    try {
        // Each talent raises a project's view counter once: only the opening that sets the
        // viewed marker raises it, however many openings run at the same time.
        auto marked = rds::command({"SET", UserViewedKey(*talent, pid), "1", "NX"});
        // An error reply is turned into an exception so that it ends in the same catch as a lost
        // connection.
        if (marked.is_error()) throw rds::Error(marked.str);
        // SET with NX answers a status when it created the marker and nil when the marker was
        // there already. The marker has no expiry, so a second opening on a later day is not
        // counted either.
        if (marked.type == rds::Reply::Type::Status) rds::incr(ProjectViewKey(pid));
    } catch (const std::exception& e) {
        common::server_log().error("project view counter: {}", e.what());
        return app::Fail(0, "Redis error");
    }

    // Built once, so that adding and expiring use the same key even when midnight passes between
    // them.
    std::string browse_key = BrowseProjectKey(today_digits(), *talent);
    common::println("redis浏览记录的key为—————————— " + browse_key);
    try {
        // Opening the same project again that day changes nothing in the set.
        rds::sadd(browse_key, pid);
    } catch (const std::exception& e) {
        common::server_log().error("browsing history: {}", e.what());
        return app::Fail(0, "Redis 存浏览历史数据失败");
    }
    try {
        // Must follow the add, because Redis ignores an expiry on a key that does not exist. Every
        // opening starts the period anew.
        rds::expire(browse_key, kBrowseProjectSeconds);
    } catch (const std::exception& e) {
        common::server_log().error("browsing history expiry: {}", e.what());
        return app::Fail(0, "Redis 设置过期时间失败");
    }
    return app::Ok(std::move(detail));
}

// Each call switches the mark: the first inserts a row with delete 0, the second sets it to 1, the
// third back to 0. The answer is the same in both directions, so it does not tell the caller which
// state was reached.
app::Result<> ProjectCollection(const frame::Login& login, const app::QueryParsed<ProjectCollectionQuery>& in) {
    auto talent = login.talent_id();
    if (!talent.ok()) return app::Fail(-1, "Get talent info failed");
    const std::string& project_id = in->project_id;
    // A project id its column cannot hold would be cut or refused by the write.
    if (auto fits = utils::OverLimit({{"project_id", project_id, 64}}); !fits) return app::Fail(-4, fits.error().message);

    // The same condition serves the read and the update, so both address the row of this talent
    // and project.
    const auto mine = db::Table<model::BrovvikProjectCollectInfo>().Where("talent_id = ? and project_id = ?",
                                                                          *talent, project_id);
    std::optional<model::BrovvikProjectCollectInfo> row;
    if (auto st = mine.Scan(row); !st.ok()) return app::Fail(-1, st.message());

    if (row) {
        common::println("******* " + common::serialize(common::to_json(*row)));
        // 1 - delete_ turns 0 into 1 and 1 into 0. create_time is overwritten too, so it holds the
        // time of the latest switch, not of the first collection.
        auto up = mine.Update(db::Map{{"delete", 1 - row->delete_}, {"create_time", common::Timestamp::now()}});
        if (!up.ok()) return app::Fail(-2, up.message());
    } else {
        auto ins = db::Table<model::BrovvikProjectCollectInfo>().Insert(db::Map{
            {"talent_id", *talent}, {"project_id", project_id}, {"create_time", common::Timestamp::now()},
            {"delete", 0}});
        if (!ins.ok()) return app::Fail(-3, ins.message());
    }
    return app::Result<>(0, "collection success", boost::json::value());
}

}  // namespace task
