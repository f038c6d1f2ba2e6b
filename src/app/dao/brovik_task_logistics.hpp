/*
 * Collects the column names of brovik_task_logistics and the object that queries on it go through.
 */
#pragma once
// Data-access object of the table brovik_task_logistics.
#include <string_view>

#include "db/db.hpp"

namespace dao {

struct BrovikTaskLogisticsColumns {
    std::string_view LogisticsId = "logistics_id";
    std::string_view CompanyName = "company_name";
    std::string_view LogisticsNumber = "logistics_number";
    // The literal runs explorestore together as one word, and the two members below follow the
    // same spelling.
    std::string_view ExplorestoreStarttime = "explorestore_starttime";
    std::string_view ExplorestoreEndtime = "explorestore_endtime";
    std::string_view ExplorestorePeriod = "explorestore_period";
    std::string_view CouponCodeInformation = "coupon_code_information";
    std::string_view TaskId = "task_id";
    std::string_view DeliveryTime = "delivery_time";
    std::string_view ThingsType = "things_type";
    std::string_view SignedTime = "signed_time";
    std::string_view AutoSignAt = "auto_sign_at";
    // The script and sketch break columns also exist under these names in project_info and
    // brovvik_script_info, so a joined query must say which table is meant.
    std::string_view AutoScriptBreakAt = "auto_script_break_at";
    std::string_view AutoSketchBreakAt = "auto_sketch_break_at";
    std::string_view Status = "status";
};

inline const db::Dao<BrovikTaskLogisticsColumns> BrovikTaskLogistics{"brovik_task_logistics"};

}  // namespace dao
