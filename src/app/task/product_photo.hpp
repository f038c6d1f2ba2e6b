#pragma once
// The product picture page of the task side: it shows nothing (a bare null).
#include "app/operation.hpp"

namespace task {

// GET /brovik/c/t/g/get-product-photo: the body null, outside the envelope.
app::Result<app::Page> GetProductPhoto();

}  // namespace task
