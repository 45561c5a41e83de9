#pragma once

#include <QString>

#include <string>

// Protocol text is bytes in the system code page; the window shows QString.
inline std::string ToBytes(const QString& text) {
  return text.toLocal8Bit().toStdString();
}
inline QString FromBytes(const std::string& bytes) {
  return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
