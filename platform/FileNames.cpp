/*
 * Converts file names between Qt's strings and the byte strings that the system's file functions
 * take; the two folder lookups pass Qt's answer through NativeFileName, so their results are in
 * the same form as any other native name.
 */
#include "platform/FileNames.h"

#include <QFile>
#include <QStandardPaths>

namespace platform {

std::string NativeFileName(const QString& name) {
#if defined(Q_OS_WIN)
  return name.toStdString();
#else
  return QFile::encodeName(name).toStdString();
#endif
}

QString FileNameFromNative(const std::string& name) {
#if defined(Q_OS_WIN)
  return QString::fromStdString(name);
#else
  return QFile::decodeName(QByteArray::fromStdString(name));
#endif
}

std::string UserConfigFolder() {
  return NativeFileName(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

std::string UserDataFolder() {
  return NativeFileName(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

}  // namespace platform
