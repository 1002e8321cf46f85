#include "runtime/ImsException.h"

ImsException::ImsException(const std::string& function, int line, const std::string& message,
                           int code, Request* request)
    : mFunction(function), mLine(line), mCode(code), mMessage(message), mRequest(request) {}

ImsException::~ImsException() = default;

const char* ImsException::what() const noexcept { return mMessage.c_str(); }

ImsSmsManagerException::~ImsSmsManagerException() = default;

std::string ImsSmsManagerException::GetName() const { return "ImsSmsManager::Exception"; }
