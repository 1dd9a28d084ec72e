/*
 * Builds the memo's opening text from a fixed list of lines.
 */
#include "sample_text.h"

#include <QStringList>

namespace ruseng {

QString SampleText() {
  // Made once, at the first call; later calls only join the lines again.
  static const QStringList kLines = {
      u"/* Сумма квадратов чисел от 1 до n */"_qs,
      u"int SumOfSquares(int n)"_qs,
      u"{"_qs,
      u"    int sum = 0;"_qs,
      u"    for (int i = 1; i <= n; i++) {"_qs,
      u"        sum += i * i;"_qs,
      u"    }"_qs,
      u"    return sum;"_qs,
      u"}"_qs,
      u""_qs,
      u"int main(void)"_qs,
      u"{"_qs,
      u"    int table[10];"_qs,
      u"    int total = 0;"_qs,
      u"    for (int k = 0; k < 10; k++) {"_qs,
      u"        table[k] = SumOfSquares(k + 1) - (k * 2) / 3;"_qs,
      u"        total = total + table[k];"_qs,
      u"    }"_qs,
      u"    printf(\"Итого: %d\\n\", total);"_qs,
      u"    if (total > 1000)"_qs,
      u"        printf(\"%s\\n\", \"Больше тысячи\");"_qs,
      u"    return 0;"_qs,
      u"}"_qs,
  };
  // The line feed goes between items only: 23 items give 22 breaks, and the empty tenth item
  // becomes a blank line.
  return kLines.join(u'\n');
}

}  // namespace ruseng
