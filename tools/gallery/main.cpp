// lumi-gallery: every kind of parameter control in one window, in roll-up panels with the
// product's grey style sheet, beside a preview of a photograph with its navigator. A status
// line prints each report and undo step. Useful to look at the controls under a real display
// and to try them by mouse and keyboard.
//
//     lumi-gallery [--cmyk-host] [--open-dialog] [--bw] [--panels "Title,Title"] [photo.jpg]
//
// --cmyk-host answers as the plug-in host does (launch mode 3: the colour dialog has CMYK fields);
// --open-dialog opens the colour dialog of the first dye colour at once; --bw starts in the
// black-and-white filter mode; --panels shows only the named panels.
//
// At start the program prints the global positions of the tone curve's white eyedropper, the
// preview's centre and the light-effects texture chooser, so a script can drive them with a real
// pointer.
#include "GalleryHost.h"
#include "controls/ChoiceControls.h"
#include "controls/ColorControl.h"
#include "controls/ColorConverterControl.h"
#include "controls/DoubleSpinBox.h"
#include "controls/DynamicColorControl.h"
#include "controls/SplitToning.h"
#include "filter/params/ParameterKeys.h"
#include "controls/TWColorDialog.h"
#include "filter/GeneralFilter.h"
#include "controls/IControlWindow.h"
#include "controls/RandomSeedControl.h"
#include "controls/SliderControl.h"
#include "controls/TWRollUpControl.h"
#include "controls/TextureBrowser.h"
#include "controls/TextureSwitchControl.h"
#include "controls/ToneCurveControl.h"
#include "filter/params/ParameterTypeRegistry.h"
#include "filter/TextureLayers.h"
#include "controls/VignetteCenterControl.h"
#include "preview/ThumbnailWidget.h"
#include "resources/LumivaneResources.h"

#include <QApplication>
#include <QFile>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImageReader>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>

#include <cstdio>
#include <QVBoxLayout>

#include <memory>

namespace {

// Packs four characters big-endian into one int, first character in the top byte, and ignores the
// terminating null. For example, Code("abcd") gives 0x61626364.
constexpr int Code(const char (&c)[5])
{
    return (static_cast<unsigned char>(c[0]) << 24) | (static_cast<unsigned char>(c[1]) << 16)
           | (static_cast<unsigned char>(c[2]) << 8) | static_cast<unsigned char>(c[3]);
}

// Reverses Code for the status line: 0x61626364 gives "abcd". Values from 0 to 255 are printed as
// numbers.
QString KeyText(int key)
{
    if (key >= 0 && key < 256)
        return QString::number(key);
    QString s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s += QChar((key >> shift) & 0xff);
    return s;
}

// Builds the control column, the status line and the preview side in its constructor. It passes
// itself as the IControlWindow to the controls that need a preview view, and that view is what
// FirstPreviewView returns. Start must be called after show, because it reads on-screen positions.
class Gallery : public QWidget, public IControlWindow
{
public:
    // Members are built in declaration order, so host exists before filter takes its address.
    Gallery(const QImage& photo, int launchMode, bool blackAndWhite, const QStringList& only)
        : host(photo, launchMode), filter(&host, 0)
    {
        // Sets the film mode in the filter before any control is built, so the defaults pushed
        // below and the split-toning strip start from that mode.
        filter.CurrentParameters().SetParameter(Keys::FiMO, blackAndWhite ? Keys::l4bw : Keys::l4cf);
        setWindowTitle("Lumivane control gallery");
        auto* outer = new QHBoxLayout(this);

        // Left: the controls in roll-up panels, as the effect tabs show them.
        auto* left = new QVBoxLayout;
        auto* area = new QScrollArea;
        area->setWidgetResizable(true);
        area->setFixedWidth(440);
        auto* page = new QWidget;
        column = new QVBoxLayout(page);
        column->setSpacing(6);
        area->setWidget(page);
        left->addWidget(area);
        status = new QLabel("Edit a control: its reports appear here.");
        status->setWordWrap(true);
        left->addWidget(status);
        outer->addLayout(left);

        // One width shared by the three labelled sliders, so their labels line up. The fourth
        // slider passes 0 and puts its label above.
        const int labelWidth = ParameterControl::GetMaximumWidth({"Grain amount:", "Exposure:", "Border zoom:"});
        TWRollUpControl* sliders = Panel("Sliders");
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

        TWRollUpControl* choices = Panel("Choices");
        auto* list = new ListBoxControl(Code("FiTy"), "Film:", "List of film stocks");
        list->AddPair(Code("fiF1"), "Portrait 160");
        list->AddPair(Code("fiF2"), "Slide 100");
        list->AddPair(Code("fiF3"), "Cine 500");
        Add(choices, list)->SetValueWithKey(Code("FiTy"), Code("fiF2"));
        auto* mode = new RadioGroupControl(Code("FiMO"), "Film type", "Colour or black-and-white film", 2, 1);
        mode->AddPair(Code("l4cf"), "Color", "Colour film");
        // A double ampersand shows as a single "&" in a Qt label, and is not treated as a
        // mnemonic.
        mode->AddPair(Code("l4bw"), "Black && White", "Black-and-white film");
        // The radio group starts on the same mode as the filter.
        Add(choices, mode)->SetValueWithKey(Code("FiMO"), blackAndWhite ? Code("l4bw") : Code("l4cf"));
        Add(choices, new CheckboxControl(Code("VgEn"), "Vignette", "Check box"));
        // The tone-curve editor's number field (not a parameter control of its own).
        auto* spinRow = new QWidget;
        auto* spinLayout = new QHBoxLayout(spinRow);
        spinLayout->setContentsMargins(0, 0, 0, 0);
        spinLayout->addWidget(new QLabel("Curve point (spin box, Shift x10):"));
        auto* spin = new DoubleSpinBox;
        spin->setRange(0, 255);
        spin->setDecimals(1);
        spin->setValue(128);
        spinLayout->addWidget(spin);
        spinLayout->addStretch();
        choices->AddWidget(spinRow);

        TWRollUpControl* seed = Panel("Random Seed");
        Add(seed, new RandomSeedControl(Code("RndS")))->SetValueWithKey(Code("RndS"), 1234);

        TWRollUpControl* colours = Panel("Colors");
        Add(colours, new ColorControl(Code("CFd1"), "Dye Color 1:", "Dye Color Help", true))
            ->SetValueWithKey(Code("CFd1"), QString("RGB: 214 160 96 "));
        Add(colours, new ColorControl(Code("CFd2"), "Dye Color 2:", "Dye Color Help", true))
            ->SetValueWithKey(Code("CFd2"), QString("RGB: 60 110 170 "));
        auto* sample = new QLabel("Sample 200 30 40");
        sample->setObjectName("solidSample");
        sample->setAlignment(Qt::AlignCenter);
        sample->setFixedHeight(60);
        // The text colour equals the background, so the label appears as a solid block of that
        // colour. The object name limits the rule to this label.
        sample->setStyleSheet("QLabel#solidSample { background-color: rgb(200, 30, 40); color: rgb(200, 30, 40); }");
        colours->AddWidget(sample);

        // The effect controls with the registered defaults of their keys.
        auto pushDefaults = [this](ParameterControl* control) {
            for (int key : control->GetKeys())
                control->SetValueWithKey(key, filter.CurrentParameters().value(key));
        };
        TWRollUpControl* colourFilter = Panel("Color Filter");
        const int filterLabels = ParameterControl::GetMaximumWidth({"Density", "Cool/Warm"});
        Add(colourFilter, new IntSliderControl(Code("CFde"), "Density", "Strength of the filter", 0, 100, filterLabels))
            ->SetValueWithKey(Code("CFde"), 40);
        Add(colourFilter, new IntSliderControl(Code("CFcw"), "Cool/Warm", "Colour temperature", -100, 100, filterLabels))
            ->SetValueWithKey(Code("CFcw"), 0);
        pushDefaults(Add(colourFilter, new DynamicColorControl(Code("CFfc"), "Color",
                                                               "Color of a simulated filter in front of the lens",
                                                               filterLabels)));

        TWRollUpControl* sensitivity = Panel("Color Sensitivity");
        pushDefaults(Add(sensitivity, new ColorConverterControl(Code("BWcc"))));

        TWRollUpControl* toning = Panel("Split Toning");
        // Kept as a member so that the film-mode handler below can redraw its gradient.
        splitToning = Add(toning, new SplitToning);
        pushDefaults(splitToning);
        // Stronger inks than the factory's zero strengths, so the strip shows the toning.
        splitToning->SetValueWithKey(Code("BW1s"), 70);
        splitToning->SetValueWithKey(Code("BW2s"), 60);
        // The new mode is stored in the filter before UpdateGradient runs.
        connect(mode, &ParameterControl::ValueChanged, this, [this](int, QVariant value) {
            filter.CurrentParameters().SetParameter(Keys::FiMO, value);
            splitToning->UpdateGradient();
        });

        TWRollUpControl* vignette = Panel("Vignette");
        // Receives this window, whose preview view is the one FirstPreviewView returns.
        Add(vignette, new VignetteCenterControl(Code("LVce"), this, "Vignette Location:",
                                                "Position the vignette by clicking this button and then select "
                                                "the center point in the display area",
                                                0));
        // The two tone-curve editors: the colour one and the black-and-white one, each with an
        // added point and some contrast, so the adjusted curve shows dotted.
        TWRollUpControl* tone = Panel("Tone Curve");
        colourCurve = Add(tone, new ToneCurveControl(nullptr, false));
        static_cast<ParameterControl*>(colourCurve)->SetValueWithKey(Code("CErg"), "RGBCurve: 3 0 0.35 0 0 0 0 0.4 0.52 1 1");
        static_cast<ParameterControl*>(colourCurve)->SetValueWithKey(Code("CEbl"), "BlueCurve: 3 0 0 0 0 0 0.08 0.5 0.45 1 1");
        TWRollUpControl* gray = Panel("Tone Curve Gray");
        auto* grayCurve = Add(gray, new ToneCurveControl(nullptr, true));
        static_cast<ParameterControl*>(grayCurve)->SetValueWithKey(Code("CErg"), "RGBCurve: 4 0.2 -0.3 0 0 0 0 0.25 0.2 0.7 0.8 1 1");
        // The window's channel shortcuts of the colour instance: Alt+2 .. Alt+5.
        const std::pair<int, void (ToneCurveControl::*)()> channels[] = {
            {Qt::Key_2, &ToneCurveControl::setRGBChannel}, {Qt::Key_3, &ToneCurveControl::setRedChannel},
            {Qt::Key_4, &ToneCurveControl::setGreenChannel}, {Qt::Key_5, &ToneCurveControl::setBlueChannel}};
        // Each Alt+digit shortcut belongs to the gallery window and calls the matching channel
        // slot on the colour curve only.
        for (const auto& [digit, slot] : channels)
            connect(new QShortcut(QKeySequence(Qt::ALT | digit), this), &QShortcut::activated, colourCurve, slot);
        // Both curves append a note to whatever the status line already says, rather than
        // replacing it.
        for (ToneCurveControl* curve : {colourCurve, grayCurve})
            connect(curve, &ToneCurveControl::ChangeShowOriginal, this, [this](bool on) {
                status->setText(status->text() + (on ? "  (show original)" : "  (show processed)"));
            });
        // The textures tab over the factory catalogue, every layer switched on.
        TWRollUpControl* textures = Panel("Borders && Textures");
        texturesTab = Add(textures, new TextureBrowser(this));
        // Each layer starts from the default text registered for its key. It is parsed, switched
        // on and written back, so it keeps its default settings but shows enabled.
        for (int key : {Code("TBLy"), Code("TLLy"), Code("TDLy")}) {
            SingleLayer layer;
            layer.SetValueWithText(ParameterTypeRegistry::single.GetDefaultValueForKey(key).toString());
            layer.enabled = true;
            texturesTab->SetValueWithKey(key, layer.GetValueAsText());
        }
        texturesTab->SetValueWithKey(Code("TLpr"), 25);
        column->addStretch();
        // With --panels, a panel stays visible only when its title button's exact text is in the
        // list.
        if (!only.isEmpty())
            for (TWRollUpControl* panel : page->findChildren<TWRollUpControl*>())
                panel->setVisible(only.contains(panel->TitleButton()->text()));

        // Right: the preview view over the photograph at 1:1 and the navigator in its panel.
        auto* right = new QVBoxLayout;
        // The scene rectangle matches the photo, so view scroll positions and navigator fractions
        // refer to photo pixels at 1:1.
        scene.addPixmap(QPixmap::fromImage(photo));
        scene.setSceneRect(0, 0, photo.width(), photo.height());
        view = new QGraphicsView(&scene);
        view->setMinimumSize(640, 480);
        right->addWidget(view, 1);

        auto* navigatorPanel = new TWRollUpControl("Navigator", "Navigator", TWFontControl::Size17, true, nullptr,
                                                   true, true, "RollUpFrameStyleDarker");
        // Reads its thumbnail through the host, at the size of 240 given here.
        navigator = new ThumbnailWidget(&host, 240);
        navigator->setObjectName("Thumbnail");
        navigator->setToolTip("Movable box shows how much of your image is visible in the preview window");
        navigatorPanel->AddCenteredWidget(navigator);
        right->addWidget(navigatorPanel, 0);
        outer->addLayout(right, 1);

        // The navigator reports a centre as fractions of the image. On a 2000 x 1000 photo, (0.5,
        // 0.25) centres the view on (1000, 250).
        connect(navigator, &ThumbnailWidget::viewRecentered, this, [this](double x, double y) {
            view->centerOn(x * scene.width(), y * scene.height());
        });
        // Every scroll, whether from the bars or from centerOn, moves the navigator's box.
        for (QScrollBar* bar : {view->horizontalScrollBar(), view->verticalScrollBar()})
            connect(bar, &QScrollBar::valueChanged, this, &Gallery::ReportVisibleArea);
        resize(1280, 860);
    }

    QGraphicsView* FirstPreviewView() const override { return view; }

    // Loads the thumbnail, centres the view and draws the first box. After half a second, once the
    // window has been laid out, it prints three global points, one "name x y" line each. stdout is
    // flushed so that a script reading a pipe gets them at once.
    void Start()
    {
        navigator->NewImage();
        view->centerOn(scene.width() / 2, scene.height() / 2);
        ReportVisibleArea();
        QTimer::singleShot(500, this, [this] {
            const QPoint dropper = colourCurve->Eyedropper(1)->mapToGlobal(colourCurve->Eyedropper(1)->rect().center());
            const QPoint preview = view->viewport()->mapToGlobal(view->viewport()->rect().center());
            QWidget* chooser = texturesTab->Chooser(TextureBrowser::LightLeak);
            const QPoint leak = chooser->mapToGlobal(chooser->rect().center());
            std::printf("white-eyedropper %d %d\npreview %d %d\nleak-chooser %d %d\n", dropper.x(), dropper.y(),
                        preview.x(), preview.y(), leak.x(), leak.y());
            std::fflush(stdout);
        });
    }

private:
    void ReportVisibleArea()
    {
        // Maps the viewport to scene coordinates and clips it to the photo. For example, a
        // viewport of about 640 x 480 centred on a 2000 x 1000 photo gives roughly (680, 260, 640,
        // 480).
        const QRectF visible = view->mapToScene(view->viewport()->rect()).boundingRect() & scene.sceneRect();
        navigator->setCurrentRectangle(visible);
    }

    TWRollUpControl* Panel(const QString& title)
    {
        auto* panel = new TWRollUpControl(title, title, TWFontControl::Size17, true, nullptr, false, true);
        // The window's column decides the panels' heights; here they keep their natural height.
        panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
        column->addWidget(panel);
        return panel;
    }

    // Being a template lets T::AddUndoStep name each control type's own signal. The control comes
    // back typed as T, so calls can be chained. Any value change rewrites the status line as
    // "'key' = value".
    template <class T>
    T* Add(TWRollUpControl* panel, T* control)
    {
        panel->AddWidget(control);
        connect(control, &ParameterControl::ValueChanged, this, [this](int key, QVariant value) {
            status->setText(QString("'%1' = %2").arg(KeyText(key), value.toString()));
        });
        connect(control, &T::AddUndoStep, this, [this] { status->setText(status->text() + "  (undo step)"); });
        return control;
    }

    GalleryHost host;
    GeneralFilter filter;  // the filter object of the process (pGenFilter): the host behind it
    SplitToning* splitToning = nullptr;
    QGraphicsScene scene;
    QGraphicsView* view = nullptr;
    ThumbnailWidget* navigator = nullptr;
    ToneCurveControl* colourCurve = nullptr;
    TextureBrowser* texturesTab = nullptr;
    QVBoxLayout* column = nullptr;
    QLabel* status = nullptr;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setOrganizationName("Tesselwick");
    app.setApplicationName("Lumivane 5 Gallery");
    InitLumivaneResources();
    // If the style sheet resource cannot be opened, the default look is kept.
    QFile sheet(":/styles/gray.txt");
    if (sheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    QImage photo;
    int mode = 1;
    bool dialog = false;
    bool blackAndWhite = false;
    QStringList only;
    // An argument that is not one of the flags is read as a photo path, and a later one replaces
    // an earlier one. A photo that cannot be read stays null, and the host then reports no file.
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == "--bw") {
            blackAndWhite = true;
        } else if (arg == "--panels" && i + 1 < argc) {
            only = QString::fromLocal8Bit(argv[++i]).split(',');
        } else if (arg == "--cmyk-host") {
            mode = 3;
        } else if (arg == "--open-dialog") {
            dialog = true;
        } else {
            QImageReader reader(arg);
            // Applies the orientation stored in the file, so photos taken on their side display
            // upright.
            reader.setAutoTransform(true);
            photo = reader.read();
        }
    }
    Gallery gallery(photo, mode, blackAndWhite, only);
    gallery.show();
    // Called after show, so the positions printed by Start are real screen positions.
    gallery.Start();
    if (dialog) {
        TWColor colour;
        colour.SetComponentsFromText("RGB: 214 160 96 ");
        // Parented to the gallery and deleted when closed. It starts on the same colour as the
        // first dye control.
        auto* picker = new TWColorDialog(colour, &gallery);
        picker->setAttribute(Qt::WA_DeleteOnClose);
        picker->show();
    }
    return app.exec();
}
