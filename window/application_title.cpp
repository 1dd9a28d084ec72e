#include "application_title.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace ruseng {

QString ApplicationTitleFromFileName(QStringView file_name) {
  const qsizetype stop = file_name.indexOf(u'.');
  const QStringView stem = stop < 0 ? file_name : file_name.first(stop);
  if (stem.isEmpty()) return QString();
  // The first character is a whole code point, so a surrogate pair stays whole.
  const qsizetype first =
      stem.size() > 1 && stem[0].isHighSurrogate() && stem[1].isLowSurrogate() ? 2 : 1;
  return stem.first(first).toString() + stem.sliced(first).toString().toLower();
}

QString ApplicationTitle() {
  return ApplicationTitleFromFileName(
      QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

}  // namespace ruseng
