#pragma once
// Our texts are UTF-8 (the interface is in Portuguese): one conversion for every window.
#include <QString>
#include <string>

namespace qx {

inline QString Q(const char* text) { return QString::fromUtf8(text); }
inline QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace qx
