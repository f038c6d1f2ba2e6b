#pragma once
// A frame header that includes an application header: scripts/check-layers must refuse it
// (the test "layers_check_refuses" runs the check over this folder and expects a failure).
#include "app/operation.hpp"
