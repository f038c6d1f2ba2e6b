/*
 * Keeps a talent's delivery addresses together with two things in the talent's own row that depend
 * on them: the flag that an address exists and the phone columns taken from the default address.
 * Reads are single queries limited to the signed-in talent. Adding, deleting and choosing a
 * default touch several rows, so each runs in a transaction that locks the talent's row before it
 * reads any address; that order makes simultaneous calls for one talent wait for each other.
 * Database errors in the writing calls are answered with fixed texts, not with the database's own
 * message.
 */
#include "app/talent/address.hpp"
#include "app/talent/rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/dao/brovik_talent_delivery_address.hpp"
#include "app/dao/brovik_talent_info.hpp"
#include "app/model/talent_tables.hpp"
#include "app/utils/talent_row.hpp"
#include "app/utils/text_limits.hpp"
#include "common/json.hpp"
#include "db/db.hpp"

namespace talent {

namespace {

using app::Fail;
using Address = std::optional<model::BrovikTalentDeliveryAddress>;

const auto& kAddr = dao::BrovikTalentDeliveryAddress.Columns;
const auto& kTalent = dao::BrovikTalentInfo.Columns;

// The talent's addresses.
db::Query addresses_of(const std::string& talent_id) {
    // Conditions added with further Where calls narrow this one, so a query built on it stays
    // within the talent's addresses even when the address id comes from the client.
    return dao::BrovikTalentDeliveryAddress.Ctx().Where(kAddr.TalentId, talent_id);
}

// Shared by adding and updating, so that an address accepted by one is not refused by the other
// for its length.
common::Expected<> address_over_limit(const std::string& detail_addr, const std::string& phone_number,
                               const std::string& receiver_name) {
    return utils::OverLimit({{"detail_addr", detail_addr, 512},
                      {"phone_number", phone_number, 32},
                      {"receiver_name", receiver_name, 128}});
}

// With a transaction the update joins it and is rolled back with it; with a null tx it runs on its
// own. The map may name several columns, which are written in one statement.
db::Status set_talent_columns(db::Tx* tx, const std::string& talent_id, db::Map set) {
    auto q = dao::BrovikTalentInfo.Ctx().Where("id = ?", talent_id);
    if (tx) q = q.Tx(*tx);
    return q.Update(set).status();
}

}  // namespace

app::Result<Address> GetTalentDefaultAddress(const frame::Login& login) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    return FoundRows<model::BrovikTalentDeliveryAddress>(addresses_of(*talent).Where("default_tag = 1"));
}

app::Result<AddressList> GetTalentAddress(const frame::Login& login) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    return FoundRows<AddressList::value_type>(addresses_of(*talent));
}

app::Result<Address> GetSingleAddress(const frame::Login& login, const app::Parsed<AddressIdReq>& in) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    // The id is read leniently, with 0 as the fallback; 12.7, for example, reads as 12.
    // SetDefaultDeliveryAddr is stricter, because it writes.
    const std::int64_t address_id = common::lenient_int(in->address_id, 0);
    return FoundRows<model::BrovikTalentDeliveryAddress>(addresses_of(*talent).Where(kAddr.AddressId, address_id));
}

app::Result<> OnAddTalentAddress(const frame::Login& login, const app::Parsed<TalentDeliveryAddress>& parsed) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Add talent address failed");
    const std::string& tid = *talent;
    if (!parsed.ok()) return Fail(-2, parsed.error);
    // A working copy, as the transaction below may turn default_tag into 1.
    TalentDeliveryAddress in = *parsed;
    if (auto fits = address_over_limit(in.detail_addr, in.phone_number, in.receiver_name); !fits)
        return Fail(-2, fits.error().message);

    // The talent's row is locked first: two first addresses added at once are counted one
    // after the other, so exactly one of them becomes the default.
    const auto asked_default = in.default_tag;
    db::Status st = dao::BrovikTalentDeliveryAddress.Transaction([&](db::Tx& tx) -> db::Status {
        // Suppose the first run counts no addresses and sets default_tag to 1, then is rolled
        // back. If another address exists by the second run, the leftover 1 would take the default
        // away from it although the client never asked for that.
        in.default_tag = asked_default;  // a run again after a conflict starts from the request
        if (auto locked = utils::LockTalent(tx, tid); !locked.ok()) return locked.status();
        // The flag can be raised before the insert because both are in one transaction: if a later
        // step fails, it falls back with the rest.
        if (auto st = set_talent_columns(&tx, tid, {{std::string(kTalent.IsBindLocation), 1}}); !st.ok()) return st;
        // Counted before the insert, so 0 means that the address being added is the talent's first
        // and becomes the default even if the client sent default_tag 0.
        auto n = addresses_of(tid).Tx(tx).ForUpdate().Count();
        if (!n.ok()) return n.status();
        if (*n == 0) in.default_tag = 1;
        if (in.default_tag > 0) {
            // The old default is cleared before the new row goes in, so that an insert with
            // default_tag 1 does not leave two defaults.
            if (auto r = dao::BrovikTalentDeliveryAddress.Ctx()
                             .Tx(tx)
                             .Where("talent_id=? and default_tag = 1", tid)
                             .Update(db::Map{{std::string(kAddr.DefaultTag), 0}});
                !r.ok())
                return r.status();
        }
        if (in.default_tag == 1) {
            // The helper only works out which talent columns to set for this phone number; the
            // write follows through set_talent_columns in the same transaction.
            auto phone = utils::TypedPhoneColumns(tx, tid, in.phone_number);
            if (!phone.ok()) return phone.status();
            if (auto st = set_talent_columns(&tx, tid, std::move(*phone)); !st.ok()) return st;
        }
        // The row is built field by field, with the talent id from the login; the talent_id in the
        // request is not used.
        return dao::BrovikTalentDeliveryAddress.Ctx().Tx(tx).Insert(model::BrovikTalentDeliveryAddress{
            .address_id = 0,  // given by the database
            .talent_id = tid,
            .region_code = in.region_code,
            .detail_addr = in.detail_addr,
            .phone_number = in.phone_number,
            .receiver_name = in.receiver_name,
            .default_tag = in.default_tag});
    });
    if (!st.ok()) return Fail(-3, "failed");
    return app::Ok();
}

app::Result<> OnUpdateTalentAddress(const frame::Login& login, const app::Parsed<DeliveryAddressModifyReq>& parsed) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Update talent address failed");
    if (!parsed.ok()) return Fail(-2, "params error");
    const DeliveryAddressModifyReq& in = *parsed;
    if (auto fits = address_over_limit(in.detail_addr, in.phone_number, in.receiver_name); !fits)
        return Fail(-2, fits.error().message);

    // default_tag is deliberately absent from this map, so an edit neither gains nor loses the
    // default; that goes through SetDefaultDeliveryAddr. The condition names the talent too, as
    // address_id comes from the client.
    auto r = dao::BrovikTalentDeliveryAddress.Ctx()
                 .Where("address_id = ? and talent_id = ?", in.address_id, *talent)
                 .Update(db::Map{{std::string(kAddr.AddressId), in.address_id},
                                 {std::string(kAddr.RegionCode), in.region_code},
                                 {std::string(kAddr.DetailAddr), in.detail_addr},
                                 {std::string(kAddr.PhoneNumber), in.phone_number},
                                 {std::string(kAddr.ReceiverName), in.receiver_name}});
    if (!r.ok()) return Fail(-3, "update failed");
    return app::Ok(boost::json::value("bbb"));
}

app::Result<> OnDeleteTalentAddress(const frame::Login& login, const app::Parsed<DeleteDeliveryAddress>& parsed) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    const std::string& tid = *talent;
    if (!parsed.ok()) return Fail(-2, "params error");
    const DeleteDeliveryAddress& in = *parsed;

    db::Status st = dao::BrovikTalentDeliveryAddress.Transaction([&](db::Tx& tx) -> db::Status {
        if (auto locked = utils::LockTalent(tx, tid); !locked.ok()) return locked.status();
        if (in.default_tag == 1) {
            // Another address becomes the default, unless one already is (the client's idea
            // of which address is the default may be out of date): never two defaults.
            auto others = addresses_of(tid)
                              .Tx(tx)
                              .Where("default_tag = 1 and address_id <> ?", in.address_id)
                              .ForUpdate()
                              .Count();
            if (!others.ok()) return others.status();
            if (*others == 0) {
                // The successor is chosen before the delete and must not be the address about to
                // go. Say 5 is the default beside 8 and 9: deleting 5 finds no other default, tags
                // one of 8 and 9, then removes 5. No order is given, so which of the two it is
                // stays open. If 5 is the only address, this updates nothing and is no error.
                if (auto r = addresses_of(tid)
                                 .Tx(tx)
                                 .Where("address_id <> ?", in.address_id)
                                 .Limit(1)
                                 .Update(db::Map{{std::string(kAddr.DefaultTag), 1}});
                    !r.ok())
                    return r.status();
            }
        }
        if (auto r = addresses_of(tid).Tx(tx).Where(kAddr.AddressId, in.address_id).Delete(); !r.ok())
            return r.status();
        // Counted inside the transaction and after the delete, so the removed row is no longer
        // included; 0 means the last address is gone and the flag must be cleared.
        auto left = addresses_of(tid).Tx(tx).Count();
        if (!left.ok()) return left.status();
        if (*left == 0) return set_talent_columns(&tx, tid, {{std::string(kTalent.IsBindLocation), 0}});
        return {};
    });
    if (!st.ok()) return Fail(-3, "failed");
    return app::Ok();
}

app::Result<> SetDefaultDeliveryAddr(const frame::Login& login, const app::Parsed<AddressIdReq>& in) {
    auto talent = login.talent_id();
    if (!talent.ok()) return Fail(-1, "Get talent info failed");
    const std::string& tid = *talent;
    // An id beyond the reader's 32 bits is no id (rather than another address's).
    std::int32_t address_id = 0;
    // read_value returns an error text, empty on success. A null id is not read at all and leaves
    // address_id at 0, which the next check refuses.
    if (!in->address_id.is_null() && !common::read_value(in->address_id, address_id).empty())
        return Fail(-1, "Get address id error");
    if (address_id == 0) return Fail(-1, "Get address id error");

    // One transaction behind the talent's row lock: calls at once move the default one
    // after the other, so exactly one address stays the default.
    std::int64_t code = 0;
    db::Status st = dao::BrovikTalentDeliveryAddress.Transaction([&](db::Tx& tx) -> db::Status {
        // code carries the failing step out of the lambda. It is set anew at the start of each
        // run, so a -2 from a run that was repeated cannot label a later failure of another kind.
        code = -3;
        if (auto locked = utils::LockTalent(tx, tid); !locked.ok()) return locked.status();
        Address current;
        if (auto st = addresses_of(tid).Tx(tx).Where("default_tag = 1").ForUpdate().Scan(current); !st.ok()) {
            code = -2;
            return st;
        }
        // The current default may be the chosen address itself; it is then cleared here and tagged
        // again below, and ends up as the default.
        if (current) {
            if (auto r = addresses_of(tid)
                             .Tx(tx)
                             .Where(kAddr.AddressId, current->address_id)
                             .Update(db::Map{{std::string(kAddr.DefaultTag), 0}});
                !r.ok())
                return r.status();
        }
        return addresses_of(tid)
            .Tx(tx)
            .Where(kAddr.AddressId, address_id)
            .Update(db::Map{{std::string(kAddr.DefaultTag), 1}})
            .status();
    });
    if (!st.ok()) {
        // Only the lookup of the current default has its own code; failures of the lock and of the
        // two updates share -3.
        if (code == -2) return Fail(-2, "found default delivery address error");
        return Fail(-3, "database error");
    }

    Address chosen;
    // The new default is already committed at this point, so the codes from here on concern only
    // the lookup and the talent's phone columns.
    if (auto st = addresses_of(tid).Where(kAddr.AddressId, address_id).Scan(chosen); !st.ok() || !chosen)
        return Fail(-4, "address id error");
    // A transaction of its own, because working out the phone columns and writing them belong
    // together.
    st = dao::BrovikTalentInfo.Transaction([&](db::Tx& tx) -> db::Status {
        auto phone = utils::TypedPhoneColumns(tx, tid, chosen->phone_number);
        if (!phone.ok()) return phone.status();
        return set_talent_columns(&tx, tid, std::move(*phone));
    });
    if (!st.ok()) return Fail(-4, "address id error");
    return app::Ok();
}

}  // namespace talent
