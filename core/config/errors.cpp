#include "core/config/errors.h"

#include <cerrno>

namespace corvath::config {

std::string_view errorName(Error e) {
  switch (e) {
    case Error::None: return "None";
    case Error::OutOfMemory: return "OutOfMemory";
    case Error::ValueRequired: return "ValueRequired";
    case Error::InvalidField: return "InvalidField";
    case Error::InvalidValue: return "InvalidValue";
    case Error::NotImplemented: return "NotImplemented";
    case Error::InvalidFormat: return "InvalidFormat";
    case Error::InvalidAction: return "InvalidAction";
    case Error::InvalidMod: return "InvalidMod";
    case Error::InvalidCharacter: return "InvalidCharacter";
    case Error::Overflow: return "Overflow";
    case Error::MissingUnit: return "MissingUnit";
    case Error::TooManyArguments: return "TooManyArguments";
    case Error::InvalidString: return "InvalidString";
    case Error::Utf8CannotEncodeSurrogateHalf: return "Utf8CannotEncodeSurrogateHalf";
    case Error::UnclosedQuote: return "UnclosedQuote";
    case Error::UnfinishedEscape: return "UnfinishedEscape";
    case Error::IllegalEscape: return "IllegalEscape";
    case Error::BufferTooSmall: return "BufferTooSmall";
    case Error::NoHomeDir: return "NoHomeDir";
    case Error::HomeDetectionFailed: return "HomeDetectionFailed";
    case Error::FileNotFound: return "FileNotFound";
    case Error::FileOpenFailed: return "FileOpenFailed";
    case Error::NotAFile: return "NotAFile";
    case Error::FileIsEmpty: return "FileIsEmpty";
    case Error::AccessDenied: return "AccessDenied";
    case Error::NameTooLong: return "NameTooLong";
    case Error::SymLinkLoop: return "SymLinkLoop";
    case Error::NotDir: return "NotDir";
    case Error::IsDir: return "IsDir";
    case Error::InputOutput: return "InputOutput";
    case Error::EnvironmentVariableMissing: return "EnvironmentVariableMissing";
    case Error::Unexpected: return "Unexpected";
  }
  return "Unexpected";
}

Error errorFromErrno(int err) {
  switch (err) {
    case ENOENT: return Error::FileNotFound;
    case EACCES:
    case EPERM: return Error::AccessDenied;
    case ENAMETOOLONG: return Error::NameTooLong;
    case ELOOP: return Error::SymLinkLoop;
    case ENOTDIR: return Error::NotDir;
    case EISDIR: return Error::IsDir;
    case EIO: return Error::InputOutput;
    case ENOMEM: return Error::OutOfMemory;
    default: return Error::Unexpected;
  }
}

}  // namespace corvath::config
