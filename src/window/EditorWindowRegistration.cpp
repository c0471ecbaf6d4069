/*
 * Connects the editor window to the application. A link class wraps one FilterWindow for the
 * application's opener, and RegisterEditorWindow installs the dialog factory, the opener and the
 * "basic" page builder. The opener asks the application for a kind-0 dialog with no parent and
 * wraps it, giving no link when no window is made. The basic page builds each slider from its
 * key's ParameterTable entry, so the table must hold a bounded entry for every key used there.
 */
#include "window/EditorWindowRegistration.h"

#include "app/BaseGraphicsApplication.h"
#include "app/EditorWindowLink.h"
#include "controls/SliderControl.h"
#include "controls/TWRollUpControl.h"
#include "filter/params/ParameterKeys.h"
#include "filter/params/ParameterTable.h"
#include "window/FilterWindow.h"
#include "window/LumivaneDialog.h"
#include "window/WindowLinks.h"

#include <QPointer>

namespace {

class FilterWindowLink : public EditorWindowLink
{
public:
    explicit FilterWindowLink(std::shared_ptr<FilterWindow> window) : m_window(std::move(window)) {}
    QWidget* Widget() const override { return m_window.get(); }
    std::shared_ptr<FilterWindow> Window() const override { return m_window; }
    void Init() override { m_window->Init(); }
    // Only a close result of exactly 0 counts as accepted; any other value is a refusal.
    bool Accepted() const override { return m_window->CloseResult() == 0; }
    void showFileOpen() override
    {
        // After the window's first-start questions, never over one of them.
        WindowLinks::RunStartupStep(m_window.get(), [window = QPointer<FilterWindow>(m_window.get())] {
            if (window)
                window->showFileOpen();
        });
    }

private:
    std::shared_ptr<FilterWindow> m_window;
};

// A slider of the basic page over the range of the key's control in the parameter table.
IntSliderControl* TableSlider(int key, const QString& label, const QString& toolTip, int labelWidth)
{
    // Asserts that the key is in the table and bounded. The range runs from the control minimum,
    // not the parameter's plain minimum, up to the maximum, both cut to int.
    const ParameterTable::Parameter* p = ParameterTable::Find(key);
    Q_ASSERT(p && p->bounded);
    return new IntSliderControl(key, label, toolTip, static_cast<int>(p->controlMinimum), static_cast<int>(p->maximum),
                                labelWidth);
}

} // namespace

std::unique_ptr<EditorWindowLink> MakeEditorWindowLink(std::shared_ptr<FilterWindow> window)
{
    return std::make_unique<FilterWindowLink>(std::move(window));
}

void RegisterBasicPages()
{
    FilterWindow::RegisterPageBuilder(QStringLiteral("basic"), [](FilterWindow& window) {
        // The navigator goes in first, above the Look page. label is the widest of the three label
        // texts, so the three sliders line up.
        window.AddToControlColumn(window.CreateNavigator());
        QWidget* page = window.AddStandardTabPage(FilterWindow::tr("Look"), QStringLiteral("Look"), true);
        const int label = FilterWindow::GetMaximumWidth({FilterWindow::tr("Saturation:"), FilterWindow::tr("Vignette:"),
                                                         FilterWindow::tr("Vignette size:")});
        window.AddParameterControlToStandardTabPage(
            TableSlider(Keys::CFsb, FilterWindow::tr("Saturation:"), FilterWindow::tr("Changes the saturation of every colour"),
                        label),
            page);
        window.AddParameterControlToStandardTabPage(
            TableSlider(Keys::LVva, FilterWindow::tr("Vignette:"),
                        FilterWindow::tr("Darkens (or lightens) the edges of the image"), label),
            page);
        window.AddParameterControlToStandardTabPage(
            TableSlider(Keys::LVvs, FilterWindow::tr("Vignette size:"),
                        FilterWindow::tr("How far the vignette reaches into the image"), label),
            page);
    });
}

void RegisterEditorWindow()
{
    // Kind 0 is the product window with its effect panels; other kinds get the plain frame.
    BaseGraphicsApplication::SetFilterDialogFactory([](QWidget* parent, int kind) -> std::shared_ptr<FilterWindow> {
        if (kind == 0)
            return std::make_shared<LumivaneDialog>(parent);
        return std::make_shared<FilterWindow>(parent);
    });
    SetEditorWindowOpener([](BaseGraphicsApplication& application) -> std::unique_ptr<EditorWindowLink> {
        // When the factory makes no window, the opener returns a null link, and its caller has to
        // handle that.
        std::shared_ptr<FilterWindow> window = application.CreateFilterDialog(nullptr, 0);
        if (!window)
            return nullptr;
        return MakeEditorWindowLink(std::move(window));
    });
    RegisterBasicPages();
}
