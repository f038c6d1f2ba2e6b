/*
 * Prints one line and answers with a fixed JSON null, reading no data.
 */
#include "app/task/product_photo.hpp"

#include "common/log.hpp"

namespace task {

app::Result<app::Page> GetProductPhoto() {
    common::println("单个带货商品展示咯");
    return app::Ok(app::Page{.status = 200, .content_type = "application/json", .body = "null", .headers = {}});
}

}  // namespace task
