#pragma once
// The six channel-mixer weights of the black-and-white conversion, in the order reds, yellows,
// greens, cyans, blues, magentas. Text form (the value of 'BWcc'): "%1 %2 %3 %4 %5 %6", each a
// %g number with 6 significant digits ("0 40 -10 0 -40 10").

#include <QString>

class ColorConverterData
{
public:
    QString GetValueAsText() const;
    // Splits at single blanks keeping empty words; unless exactly six words result, nothing
    // changes. A word that is not a finite number reads as 0.
    void SetValueWithText(const QString& text);

    double reds = 0.0;
    double yellows = 0.0;
    double greens = 0.0;
    double cyans = 0.0;
    double blues = 0.0;
    double magentas = 0.0;
};
