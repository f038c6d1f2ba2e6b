#pragma once
// Request and result records of the two sign-ins and of sending an SMS code.
#include <cstdint>
#include <string>

#include <boost/describe.hpp>

namespace model {

// POST /brovik/c/p/login. code, nickname, avatar and gender are required.
struct WxLoginInfo {
    std::string code;
    std::string nickname;
    std::string avatar;
    std::int64_t gender = 0;  // checked, stored nowhere
    std::string getPhoneCode;
};
BOOST_DESCRIBE_STRUCT(WxLoginInfo, (), (code, nickname, avatar, gender, getPhoneCode))

// data of a successful sign-in.
struct LoginResultData {
    std::string token;
    std::string nickname;
    std::string avatar;
    std::string phone;
};
BOOST_DESCRIBE_STRUCT(LoginResultData, (), (token, nickname, avatar, phone))

// POST /brovik/c/p/send-sms-code.
struct SendcodeReq {
    std::string phone;
};
BOOST_DESCRIBE_STRUCT(SendcodeReq, (), (phone))

// POST /brovik/c/p/sms-login.
struct LoginReq {
    std::string code;   // WeChat login code
    std::string phone;
    std::string vcode;  // the code received by SMS
};
BOOST_DESCRIBE_STRUCT(LoginReq, (), (code, phone, vcode))

}  // namespace model
