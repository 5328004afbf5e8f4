#pragma once
#include <exception>
#include <string>

namespace qx {

// Root of every error the program raises; Message() is the text the user sees.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

#define QX_EXCEPTION(Name, Base) \
  class Name : public Base {     \
   public:                       \
    using Base::Base;            \
  };

QX_EXCEPTION(EInvalidGraphic, Exception)           // a picture file that cannot be read
QX_EXCEPTION(EInvalidGraphicOperation, Exception)  // an operation the picture does not allow
QX_EXCEPTION(GIFException, EInvalidGraphic)        // the animation engine's errors
QX_EXCEPTION(EMathError, Exception)
QX_EXCEPTION(EZeroDivide, EMathError)
QX_EXCEPTION(EInvalidOp, EMathError)
QX_EXCEPTION(EOverflow, EMathError)
QX_EXCEPTION(EStreamError, Exception)
QX_EXCEPTION(EFCreateError, EStreamError)
QX_EXCEPTION(EFOpenError, EStreamError)
QX_EXCEPTION(EReadError, EStreamError)
QX_EXCEPTION(EWriteError, EStreamError)
QX_EXCEPTION(EOutOfResources, Exception)
QX_EXCEPTION(EOutOfMemory, Exception)
QX_EXCEPTION(EListError, Exception)
QX_EXCEPTION(EConvertError, Exception)

#undef QX_EXCEPTION

// printf-style formatting of a message with one %s or %d argument.
std::string Format(const char* pattern, const std::string& arg);
std::string Format(const char* pattern, long long arg);

}  // namespace qx
