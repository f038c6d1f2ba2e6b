#pragma once
// A domain header that includes another domain's header: scripts/check-layers must refuse it
// (the test "layers_check_refuses_domains" runs the check over this folder and expects a failure).
#include "app/task/sign_up.hpp"
