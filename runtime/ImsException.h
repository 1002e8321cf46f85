#pragma once
// The exception type of the system's own code. The request is borrowed and may be null.
#include <exception>
#include <string>

class Request;

class ImsException : public std::exception {
 public:
  ImsException(const std::string& function, int line, const std::string& message, int code,
               Request* request);
  ~ImsException() override;

  const char* what() const noexcept override;
  // The name of the exception kind.
  virtual std::string GetName() const = 0;

  const std::string& GetFunction() const { return mFunction; }
  int GetLine() const { return mLine; }
  int GetCode() const { return mCode; }  // -1 when none
  const std::string& GetMessage() const { return mMessage; }
  Request* GetRequest() const { return mRequest; }

 private:
  std::string mFunction;
  int mLine;
  int mCode;
  std::string mMessage;
  Request* mRequest;
};

// Thrown and caught by the SMS manager.
class ImsSmsManagerException : public ImsException {
 public:
  using ImsException::ImsException;
  ~ImsSmsManagerException() override;

  std::string GetName() const override;
};
