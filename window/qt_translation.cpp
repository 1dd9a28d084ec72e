/*
 * Loads Qt's own translation for a locale and leaves its lifetime to the caller.
 */
#include "qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace ruseng {

std::unique_ptr<QTranslator> LoadQtTranslation(const QLocale& locale) {
  auto translator = std::make_unique<QTranslator>();
  // installTranslator fails without an application object, so that must exist first.
  if (!translator->load(locale, u"qtbase"_qs, u"_"_qs,
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator.get())) {
    return nullptr;
  }
  return translator;
}

}  // namespace ruseng
