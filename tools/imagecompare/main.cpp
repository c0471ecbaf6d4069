// lumi-imagecompare <made> <reference>
// Exit status 0 when the two picture files agree within the tolerance of their file form
// (ImageTolerance.h), 1 when they do not, 2 on a usage error. One line on stdout says how
// far they differ.
#include "ImageTolerance.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: lumi-imagecompare <made> <reference>\n");
        return 2;
    }
    const QString made = QString::fromLocal8Bit(argv[1]);
    const QString reference = QString::fromLocal8Bit(argv[2]);
    const imagecompare::Comparison c =
        imagecompare::Compare(QImage(made), QImage(reference), imagecompare::ToleranceForFile(reference));
    std::printf("%s: %lld of %lld pixels differ, by at most %d levels%s%s\n", qPrintable(reference),
                static_cast<long long>(c.differingPixels), static_cast<long long>(c.pixels), c.largestDifference,
                c.withinTolerance ? "" : ": ", qPrintable(c.problem));
    return c.withinTolerance ? 0 : 1;
}
