// Qt's own texts (the memo's context menu, the message box's button) in the
// user's language.
#pragma once

#include <QLocale>
#include <QTranslator>
#include <memory>

namespace ruseng {

// Installs Qt's own translation for `locale`, qtbase_*.qm from Qt's
// translations folder, in the application, and returns it: it stays
// installed while it lives. Returns null when Qt has none for that locale.
std::unique_ptr<QTranslator> LoadQtTranslation(const QLocale& locale);

}  // namespace ruseng
