// The exception hierarchy of the run-time library: Exception is the root of every failure the framework
// raises; the descendants name the kind of failure the way programs of this platform catch them.
#pragma once

#include <exception>
#include <string>

#include "platform/rtl/Export.h"

namespace orvan {

// A message-carrying exception. Thrown by value and caught by const reference; what() answers the
// message so that plain std::exception handlers still see the text.
class ORVAN_API Exception : public std::exception {
public:
    explicit Exception(std::string Msg) : FMessage(std::move(Msg)) {}
    ~Exception() override = default;

    const std::string& Message() const noexcept { return FMessage; }
    void SetMessage(std::string Value) { FMessage = std::move(Value); }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// Silent exception: Application::HandleException swallows it without calling the handler.
class ORVAN_API EAbort : public Exception {
public:
    using Exception::Exception;
};
[[noreturn]] ORVAN_API void Abort();

class ORVAN_API EConvertError : public Exception {
public:
    using Exception::Exception;
};

class ORVAN_API EVariantError : public Exception {
public:
    using Exception::Exception;
};
// A value does not fit the target kind ("Overflow while converting variant ...").
class ORVAN_API EVariantOverflowError : public EVariantError {
public:
    using EVariantError::EVariantError;
};
// Index out of the bounds of a Variant array.
class ORVAN_API EVariantBadIndexError : public EVariantError {
public:
    using EVariantError::EVariantError;
};

class ORVAN_API EListError : public Exception {
public:
    using Exception::Exception;
};

class ORVAN_API EOutOfMemory : public Exception {
public:
    using Exception::Exception;
};

class ORVAN_API EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

class ORVAN_API EInvalidCast : public Exception {
public:
    using Exception::Exception;
};

// Raised by TComponent for naming faults ("A component named %s already exists").
class ORVAN_API EComponentError : public Exception {
public:
    using Exception::Exception;
};

class ORVAN_API EStreamError : public Exception {
public:
    using Exception::Exception;
};
// Failures of component streaming (TReader, TWriter); a read error names the line of the text it met.
class ORVAN_API EFilerError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class ORVAN_API EReadError : public EFilerError {
public:
    using EFilerError::EFilerError;
};
// A stream names a class that is not registered (RegisterClass / TPublish).
class ORVAN_API EClassNotFound : public EFilerError {
public:
    using EFilerError::EFilerError;
};
class ORVAN_API EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class ORVAN_API EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class ORVAN_API EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// A failed operating-system call; ErrorCode is the errno value (or the library loader's code).
class ORVAN_API EOSError : public Exception {
public:
    EOSError(std::string Msg, int ErrorCode) : Exception(std::move(Msg)), FErrorCode(ErrorCode) {}
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

class ORVAN_API EThread : public Exception {
public:
    using Exception::Exception;
};

} // namespace orvan
