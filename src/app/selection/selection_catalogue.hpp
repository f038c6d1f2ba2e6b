#pragma once
// The selection catalogue: the filtered, paged list of published selections, one selection
// with everything attached to it, and one product.
#include <optional>
#include <string>

#include <boost/describe.hpp>
#include <boost/json/value.hpp>

#include "app/model/project_tables.hpp"
#include "app/model/selection_tables.hpp"
#include "app/operation.hpp"
#include "app/selection/records.hpp"

namespace selection {

// The list's parameters, as given (read leniently: a page number as an integer, the
// filters as lists of texts).
struct SelectionListQuery {
    boost::json::value idx, cnt, secform, taskform, categoryform, searchvalue;
};
BOOST_DESCRIBE_STRUCT(SelectionListQuery, (), (idx, cnt, secform, taskform, categoryform, searchvalue))

struct SelectionDetailQuery {
    std::string selectionid = "0";
    std::string productid = "0";
};
BOOST_DESCRIBE_STRUCT(SelectionDetailQuery, (), (selectionid, productid))

struct ProductDetailQuery {
    std::string productid = "0";
};
BOOST_DESCRIBE_STRUCT(ProductDetailQuery, (), (productid))

// GET /brovik/c/g/get-selection-list
app::Result<app::JsonText> GetSelectionList(const app::Parsed<SelectionListQuery>& in);
// GET /brovik/c/t/g/get-selection-detail
app::Result<model::SelectionDetail> GetSelectionDetail(const app::QueryParsed<SelectionDetailQuery>& in);
// GET /brovik/c/t/g/get-product-detail
app::Result<std::optional<model::BrovvikProduct>> GetProductDetail(const app::QueryParsed<ProductDetailQuery>& in);

}  // namespace selection
