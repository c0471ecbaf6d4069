// lumi-gallery: every kind of parameter control in one window, as the effect tabs will show
// them, with a status line that prints each report and undo step. Useful to look at the
// controls under a real display and to try them by mouse and keyboard.
//
//     lumi-gallery
#include "controls/ChoiceControls.h"
#include "controls/RandomSeedControl.h"
#include "controls/SliderControl.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int Code(const char (&c)[5])
{
    return (static_cast<unsigned char>(c[0]) << 24) | (static_cast<unsigned char>(c[1]) << 16)
           | (static_cast<unsigned char>(c[2]) << 8) | static_cast<unsigned char>(c[3]);
}

QString KeyText(int key)
{
    if (key >= 0 && key < 256)
        return QString::number(key);
    QString s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s += QChar((key >> shift) & 0xff);
    return s;
}

class Gallery : public QWidget
{
public:
    Gallery()
    {
        setWindowTitle("Lumivane control gallery");
        auto* outer = new QVBoxLayout(this);
        auto* area = new QScrollArea;
        area->setWidgetResizable(true);
        auto* page = new QWidget;
        column = new QVBoxLayout(page);
        area->setWidget(page);
        outer->addWidget(area);
        status = new QLabel("Edit a control: its reports appear here.");
        status->setWordWrap(true);
        outer->addWidget(status);

        const int labelWidth = ParameterControl::GetMaximumWidth({"Grain amount:", "Exposure:", "Border zoom:"});
        auto* sliders = Section("Sliders");
        Add(sliders, new IntSliderControl(Code("GrAm"), "Grain amount:", "Integer slider, -100..100", -100, 100,
                                          labelWidth))
            ->SetValueWithKey(Code("GrAm"), 25);
        Add(sliders, new DoubleSliderControl(Code("ExpV"), "Exposure:", "Real slider, 0..1", 0.0, 1.0, 0.1,
                                             labelWidth))
            ->SetValueWithKey(Code("ExpV"), 0.35);
        Add(sliders, new DoubleSliderControl(Code("BrZm"), "Border zoom:", "Breakpoint slider, 1.0..1.5", 1.0, 1.5,
                                             0.8, 1.1, 0.1, labelWidth))
            ->SetValueWithKey(Code("BrZm"), 1.1);
        Add(sliders, new IntSliderControl(Code("Shrp"), "Sharpness (label above)", "Label above the slider", 0, 100, 0))
            ->SetValueWithKey(Code("Shrp"), 60);

        auto* choices = Section("Choices");
        auto* list = new ListBoxControl(Code("FiTy"), "Film:", "List of film stocks");
        list->AddPair(Code("fiF1"), "Portrait 160");
        list->AddPair(Code("fiF2"), "Slide 100");
        list->AddPair(Code("fiF3"), "Cine 500");
        Add(choices, list)->SetValueWithKey(Code("FiTy"), Code("fiF2"));
        auto* mode = new RadioGroupControl(Code("FiMO"), "Film type", "Colour or black-and-white film", 2, 1);
        mode->AddPair(Code("l4cf"), "Color", "Colour film");
        mode->AddPair(Code("l4bw"), "Black && White", "Black-and-white film");
        Add(choices, mode)->SetValueWithKey(Code("FiMO"), Code("l4cf"));
        Add(choices, new CheckboxControl(Code("VgEn"), "Vignette", "Check box"))->SetValueWithKey(Code("VgEn"), true);

        auto* seed = Section("Random seed");
        Add(seed, new RandomSeedControl(Code("RndS")))->SetValueWithKey(Code("RndS"), 1234);

        column->addStretch();
        resize(520, 640);
    }

private:
    QVBoxLayout* Section(const QString& title)
    {
        auto* box = new QGroupBox(title);
        auto* layout = new QVBoxLayout(box);
        column->addWidget(box);
        return layout;
    }

    template <class T>
    T* Add(QVBoxLayout* layout, T* control)
    {
        layout->addWidget(control);
        connect(control, &ParameterControl::ValueChanged, this, [this](int key, QVariant value) {
            status->setText(QString("'%1' = %2").arg(KeyText(key), value.toString()));
        });
        connect(control, &T::AddUndoStep, this, [this] { status->setText(status->text() + "  (undo step)"); });
        return control;
    }

    QVBoxLayout* column = nullptr;
    QLabel* status = nullptr;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Gallery gallery;
    gallery.show();
    return app.exec();
}
