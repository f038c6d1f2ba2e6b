#pragma once
// Delivery addresses of the signed-in talent. At most one address of a talent is the
// default (default_tag 1); the talent's first address becomes it; is_bind_location of the
// talent says whether any address exists; an address made the default by adding it with
// default_tag 1 or by choosing it gives the talent's row its phone number. Every
// statement concerns only the signed-in talent's addresses.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe.hpp>
#include <boost/json/value.hpp>

#include "app/model/talent_tables.hpp"
#include "app/operation.hpp"
#include "frame/login.hpp"

namespace talent {

// A new address; talent_id is always the signed-in talent.
struct TalentDeliveryAddress {
    std::int64_t region_code = 0;
    std::string detail_addr;
    std::string phone_number;
    std::string receiver_name;
    std::int64_t default_tag = 0;
    std::string talent_id;
};
BOOST_DESCRIBE_STRUCT(TalentDeliveryAddress, (),
                      (region_code, detail_addr, phone_number, receiver_name, default_tag, talent_id))

struct DeliveryAddressModifyReq {
    std::int64_t address_id = 0;
    std::int64_t region_code = 0;
    std::string detail_addr;
    std::string phone_number;
    std::string receiver_name;
};
BOOST_DESCRIBE_STRUCT(DeliveryAddressModifyReq, (), (address_id, region_code, detail_addr, phone_number, receiver_name))

// default_tag: 1 when the address being deleted is the default, as the client knows it.
struct DeleteDeliveryAddress {
    std::int64_t address_id = 0;
    std::int64_t default_tag = 0;
};
BOOST_DESCRIBE_STRUCT(DeleteDeliveryAddress, (), (address_id, default_tag))

// The address an id names. Read as the request gives it: the single-address call reads any
// number or numeric text (a fraction truncated); choosing the default refuses an id beyond
// 32 bits or with a fraction.
struct AddressIdReq {
    boost::json::value address_id;  // null: absent
};
BOOST_DESCRIBE_STRUCT(AddressIdReq, (), (address_id))

using AddressList = std::optional<std::vector<model::BrovikTalentDeliveryAddress>>;

// GET /brovik/c/t/g/get-talent-default-address: data = the default address or null.
app::Result<std::optional<model::BrovikTalentDeliveryAddress>> GetTalentDefaultAddress(const frame::Login& login);
// GET /brovik/c/t/g/get-talent-address: data = every address (null when none).
app::Result<AddressList> GetTalentAddress(const frame::Login& login);
// GET /brovik/c/t/g/get-single-address?address_id=: data = that address or null.
app::Result<std::optional<model::BrovikTalentDeliveryAddress>> GetSingleAddress(const frame::Login& login,
                                                                                const app::Parsed<AddressIdReq>& in);
// POST /brovik/c/t/p/add-talent-address
app::Result<> OnAddTalentAddress(const frame::Login& login, const app::Parsed<TalentDeliveryAddress>& in);
// POST /brovik/c/t/p/update-talent-address: data = "bbb".
app::Result<> OnUpdateTalentAddress(const frame::Login& login, const app::Parsed<DeliveryAddressModifyReq>& in);
// POST /brovik/c/t/p/delete-talent-address
app::Result<> OnDeleteTalentAddress(const frame::Login& login, const app::Parsed<DeleteDeliveryAddress>& in);
// POST /brovik/c/t/p/change-default-delivery-addr
app::Result<> SetDefaultDeliveryAddr(const frame::Login& login, const app::Parsed<AddressIdReq>& in);

}  // namespace talent
