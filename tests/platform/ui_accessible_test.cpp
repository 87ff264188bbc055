// The window's element tree as Qt's accessibility bridge hands it to screen readers: roles, names
// and states, a hierarchy that agrees with itself, actions that run the click listeners, and the
// events a rebuilt tree sends.
#include <gtest/gtest.h>
#include <QAccessible>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <string>
#include <vector>
#include "platform/ui/ui.h"
#include "tests/platform/private_display.h"

namespace {

using namespace std::chrono_literals;

// The window's root view. Tests change its fields directly and then call notify(), since the tree
// is built from the fields in render() and a changed field alone rebuilds nothing.
struct Scene {
    std::string tab = "Mi lista";
    bool dividends = true;
    bool quote_shown = true;
    bool extra = false;
    std::string quantity = "2,5", plain = "2.5"; // as typed, and as a plain decimal
    // One entry for each press of a tab or of the quote row, in order; the dividend toggle leaves
    // no trace here.
    std::vector<std::string> clicks;

    // The name serves as id, label and visible text. Whether the tab is selected is fixed while
    // building, so a change of tab shows after the next render. The listener copies the name,
    // because it runs long after this call has returned, and holds the scene by pointer.
    ui::Element tab_control(const std::string& name) {
        return ui::row()
            .id(name)
            .label(name)
            .role(ui::Role::Tab)
            .selected(tab == name)
            .width(80)
            .height(28)
            .focusable()
            .on_click([this, name](const ui::ClickEvent& e, ui::Window& w) {
                // Keeps how the click was made, so that a test can tell an activation through
                // accessibility from a pointer click.
                clicks.push_back(name + (e.keyboard ? " keyboard" : " pointer"));
                tab = name;
                w.notify();
            })
            .child_text(name);
    }

    // Covers the cases the tests compare: plain text, tabs, a row holding texts, a button without
    // a listener, a toggle, and entries with and without a label. Order matters to the search by
    // role, which expects the unlabelled entry before the quantity.
    ui::Element render(ui::Window&) {
        auto root = ui::column().width(ui::full).height(ui::full);
        root.child(ui::text("Cotizaciones").id("title"));
        root.child(ui::row().id("tabs").child(tab_control("Mi lista")).child(tab_control("Movimientos")));
        if (quote_shown)
            root.child(ui::row()
                           .id("quote")
                           .label("SPY")
                           .role(ui::Role::Row)
                           .height(40)
                           .on_click([this](const ui::ClickEvent&, ui::Window&) { clicks.push_back("SPY"); })
                           .child(ui::text("SPY"))
                           .child(ui::box().child(ui::text("512,30"))));
        // Has no click listener, and is therefore expected to read as disabled and to offer no
        // actions.
        root.child(ui::row().id("review").label("Revisar").role(ui::Role::Button).height(32).child_text("Revisar"));
        root.child(ui::row()
                       .id("dividends")
                       .label("Avisos de dividendos")
                       .role(ui::Role::Toggle)
                       .selected(dividends)
                       .height(28)
                       .on_click([this](const ui::ClickEvent&, ui::Window& w) {
                           dividends = !dividends;
                           w.notify();
                       }));
        // Has no label, so its accessible name is empty and tests find it by role or by value
        // instead.
        root.child(ui::row().id("entry").role(ui::Role::Entry).value("AAPL").height(36).child(ui::text("Buscar")));
        // The value is what was typed, "2,5"; number() gets the plain decimal "2.5", from which
        // the value interface reads 2.5.
        root.child(
            ui::row().id("quantity").label("Cantidad").role(ui::Role::Entry).value(quantity).number(plain).height(36));
        if (extra) root.child(ui::row().id("close").label("Cerrar panel").height(28).on_click([](auto&, auto&) {}));
        return root;
    }
};

// A function-local static, created on first use, because the update handler is a plain function
// and cannot carry the list itself.
std::vector<std::pair<QAccessible::Event, QString>>& events() {
    static std::vector<std::pair<QAccessible::Event, QString>> seen;
    return seen;
}

// Copies the name at once: for an ObjectDestroyed event the object can no longer be asked later.
// An event without an interface is kept under an empty name.
void record(QAccessibleEvent* event) {
    QAccessibleInterface* iface = event->accessibleInterface();
    events().emplace_back(event->type(), iface ? iface->text(QAccessible::Name) : QString());
}

// Looks at the events since SetUp last cleared the list, whatever their order or number.
bool saw(QAccessible::Event type, const QString& name) {
    for (const auto& [t, n] : events())
        if (t == type && n == name) return true;
    return false;
}

// One application for the whole program, on an X server and a session bus of its own, with
// Qt's bridge to the accessibility bus switched on as when a screen reader listens.
class Desktop : public testing::Environment {
public:
    // Exists between SetUp and TearDown of the environment; the fixture reads it from here.
    static inline ui::App* app = nullptr;

    void SetUp() override {
        // The environment has to be complete before the application is made at the end, because Qt
        // reads the platform and display while starting.
        setenv("DISPLAY", m_display.name.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // mkdtemp overwrites the X's in place, so this must be a writable array and not a string
        // literal.
        char pattern[] = "/tmp/wez-accessible-XXXXXX";
        m_folder = ::mkdtemp(pattern);
        setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1); // where the accessibility bus puts its socket
        const std::string address = "unix:path=" + (m_folder / "bus").string();
        // With --nofork the daemon keeps the spawned pid, which TearDown needs to stop it.
        m_bus = start({"dbus-daemon", "--session", "--nofork", "--address=" + address});
        // Waits at most 200 x 25 ms = 5 s for the daemon's socket, since the launcher started next
        // connects to that address.
        for (int i = 0; i < 200 && !std::filesystem::exists(m_folder / "bus"); ++i) QThread::msleep(25);
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        m_launcher = start({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
        setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        // Qt's application object keeps referring to argc and argv after its constructor, so they
        // must live as long as it does.
        static int argc = 1;
        static char name[] = "ui_accessible_test";
        static char* argv_[] = {name, nullptr};
        app = new ui::App(argc, argv_, {});
    }
    void TearDown() override {
        // The application goes first, while its display and buses still run; the launcher is then
        // stopped before the bus it uses.
        delete app;
        for (pid_t pid : {m_launcher, m_bus})
            if (pid > 0) {
                kill(pid, SIGTERM);
                // Collects the ended child, so that no zombie stays and the folder is removed
                // after its users are gone.
                waitpid(pid, nullptr, 0);
            }
        std::filesystem::remove_all(m_folder);
    }

private:
    // Takes the strings by value because argv needs pointers to writable text that stay valid
    // through the call. Gives 0 when the program could not be started, which TearDown skips.
    static pid_t start(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
    }

    // Built with the environment object, hence before SetUp reads its name, and ended by its
    // destructor after TearDown.
    PrivateDisplay m_display;
    pid_t m_bus = 0, m_launcher = 0;
    std::filesystem::path m_folder;
};

// The variable exists for its initialiser, which registers the environment before main runs the
// tests. Googletest owns the object and deletes it.
const testing::Environment* const desktop = testing::AddGlobalTestEnvironment(new Desktop);

class Accessible : public testing::Test {
protected:
    // Opens a fresh window and scene for the test. The handler is installed before the window
    // exists, and the events of its first build are dropped at the end, so a test sees just the
    // events of its own changes.
    void SetUp() override {
        ASSERT_NE(Desktop::app, nullptr);
        ui::App& a = *Desktop::app;
        // The bridge switches on once the accessibility bus answers.
        for (auto end = std::chrono::steady_clock::now() + 10s;
             !QAccessible::isActive() && std::chrono::steady_clock::now() < end;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        ASSERT_TRUE(QAccessible::isActive());
        QAccessible::installUpdateHandler(record);
        window = &a.open_window({{{0, 0}, {352, 486}}, "WEZ Pet"});
        // The window owns the scene; the pointer kept here is for changing its fields.
        scene = &window->set_root(std::make_unique<Scene>());
        settle();
        // Picks out the QWindow behind the test's window by its native id, as the application may
        // have several top-level windows.
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (std::uintptr_t(w->winId()) == window->native_id()) qt = w;
        ASSERT_NE(qt, nullptr);
        top = QAccessible::queryAccessibleInterface(qt);
        ASSERT_NE(top, nullptr);
        events().clear();
    }
    void TearDown() override { QAccessible::installUpdateHandler(nullptr); }

    // Runs the event loop until the window painted a frame that followed the last change.
    void settle() {
        // Read on entry, so call this right after the change: a frame painted in between would be
        // missed and the wait would last its full 2 s. It then gives up without failing, and
        // leaves that to the checks that follow.
        const auto painted = window->paint_count();
        for (auto end = std::chrono::steady_clock::now() + 2s;
             window->paint_count() == painted && std::chrono::steady_clock::now() < end;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
    }

    // The first object named `name`, depth first.
    QAccessibleInterface* find(const QString& name, QAccessibleInterface* from = nullptr) {
        // The starting object itself is not compared, just what lies below it.
        if (!from) from = top;
        for (int i = 0; i < from->childCount(); ++i) {
            QAccessibleInterface* child = from->child(i);
            if (!child) continue;
            // Tested before descending, so a parent wins over its content: "SPY" gives the quote
            // row and not the text of the same name inside it.
            if (child->text(QAccessible::Name) == name) return child;
            if (auto* inner = find(name, child)) return inner;
        }
        return nullptr;
    }

    ui::Window* window = nullptr;
    Scene* scene = nullptr;
    QWindow* qt = nullptr;
    QAccessibleInterface* top = nullptr;
};

TEST_F(Accessible, EachLabelledElementAndTextHasItsRoleNameAndState) {
    EXPECT_EQ(top->role(), QAccessible::Window);
    // The window must hang below the application's object, and be listed there as a child, for
    // readers to reach it from the root.
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(top->parent(), application);
    EXPECT_GE(application->indexOfChild(top), 0);
    EXPECT_EQ(top->text(QAccessible::Name), "WEZ Pet");
    struct Case {
        QString name;
        QAccessible::Role role;
        bool selected, checked, disabled, focusable;
        QStringList actions;
    };
    const auto& press = QAccessibleActionInterface::pressAction();
    const auto& focus = QAccessibleActionInterface::setFocusAction();
    const auto& toggle = QAccessibleActionInterface::toggleAction();
    // The action lists are compared in order. A tab is clickable and focusable and gets both
    // actions, the row is clickable alone, and a toggle offers toggling instead of pressing and
    // shows its selected flag as checked.
    const std::vector<Case> cases{
        {"Cotizaciones", QAccessible::StaticText, false, false, false, false, {}},
        {"Mi lista", QAccessible::PageTab, true, false, false, true, {press, focus}},
        {"Movimientos", QAccessible::PageTab, false, false, false, true, {press, focus}},
        {"SPY", QAccessible::ListItem, false, false, false, false, {press}},
        {"Revisar", QAccessible::Button, false, false, true, false, {}},
        {"Avisos de dividendos", QAccessible::CheckBox, false, true, false, false, {toggle}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QAccessibleInterface* e = find(c.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->role(), c.role);
        const auto s = e->state();
        EXPECT_EQ(bool(s.selected), c.selected);
        EXPECT_EQ(bool(s.checked), c.checked);
        EXPECT_EQ(bool(s.disabled), c.disabled);
        EXPECT_EQ(bool(s.focusable), c.focusable);
        // An object without an action interface counts as one with no actions.
        EXPECT_EQ(e->actionInterface() ? e->actionInterface()->actionNames() : QStringList(), c.actions);
    }
    // An entry reads its text as its value.
    QAccessibleInterface* entry = nullptr;
    // Stops at the first editable object, which is the unlabelled entry because render() adds it
    // before the quantity.
    for (int i = 0; i < top->childCount() && !entry; ++i)
        if (top->child(i)->role() == QAccessible::EditableText) entry = top->child(i);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(QAccessible::Value), "AAPL");
    EXPECT_TRUE(entry->state().editable);
}

// An entry is named by its label and reads its text through the text interface, and a number
// through the value interface too; a new text is announced as such, and as a new value.
TEST_F(Accessible, EntriesReadTheirTextAndNumberAndAnnounceChanges) {
    QAccessibleInterface* quantity = find("Cantidad");
    ASSERT_NE(quantity, nullptr);
    EXPECT_EQ(quantity->role(), QAccessible::EditableText);
    QAccessibleTextInterface* text = quantity->textInterface();
    ASSERT_NE(text, nullptr);
    // An end of -1 means up to the end of the text.
    EXPECT_EQ(text->text(0, -1), "2,5");
    EXPECT_EQ(text->characterCount(), 3);
    // Offsets are half-open: from 2 up to but not including 3 is the last character of "2,5".
    EXPECT_EQ(text->text(2, 3), "5");
    EXPECT_EQ(text->cursorPosition(), 3);
    ASSERT_NE(quantity->valueInterface(), nullptr);
    // Comes from the plain decimal; the typed text with its comma would not convert to a double
    // here.
    EXPECT_DOUBLE_EQ(quantity->valueInterface()->currentValue().toDouble(), 2.5);

    QAccessibleInterface* search = nullptr;
    for (int i = 0; i < top->childCount(); ++i)
        if (top->child(i)->text(QAccessible::Value) == "AAPL") search = top->child(i);
    ASSERT_NE(search, nullptr);
    ASSERT_NE(search->textInterface(), nullptr);
    EXPECT_EQ(search->textInterface()->text(0, -1), "AAPL");
    EXPECT_EQ(search->valueInterface(), nullptr) << "a text that is no number has no value";

    // The typed and the plain form change together, as the text and the value are announced from
    // separate fields.
    scene->quantity = "10";
    scene->plain = "10";
    window->notify();
    settle();
    EXPECT_TRUE(saw(QAccessible::TextUpdated, "Cantidad"));
    EXPECT_TRUE(saw(QAccessible::ValueChanged, "Cantidad"));
    // Read through the interface obtained before the change, so the object must have survived the
    // rebuild.
    EXPECT_EQ(text->text(0, -1), "10");
    // The unlabelled entry has an empty name, so an event from it would have been recorded under
    // "".
    EXPECT_FALSE(saw(QAccessible::TextUpdated, "")) << "the unchanged entry says nothing";
}

TEST_F(Accessible, ControlsAreReadWholeWhileRowsAndEntriesListWhatTheyHold) {
    // The tabs' own texts are not objects of their own; the row's texts and the entry's are.
    QAccessibleInterface* tab = find("Mi lista");
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->childCount(), 0);
    QAccessibleInterface* row = find("SPY");
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->childCount(), 2);
    EXPECT_EQ(row->child(0)->text(QAccessible::Name), "SPY");
    EXPECT_EQ(row->child(1)->text(QAccessible::Name), "512,30"); // found through the unlabelled box
    // Unlabelled boxes are skipped: the tabs sit right under the window.
    EXPECT_EQ(tab->parent(), top);
}

TEST_F(Accessible, ParentsChildrenIndicesAndHitTestsAgree) {
    // A std::function, since the lambda has to call itself for the children. A failed ASSERT
    // leaves just the current call, not the whole walk.
    std::function<void(QAccessibleInterface*)> check = [&](QAccessibleInterface* parent) {
        for (int i = 0; i < parent->childCount(); ++i) {
            QAccessibleInterface* child = parent->child(i);
            ASSERT_NE(child, nullptr);
            SCOPED_TRACE(child->text(QAccessible::Name).toStdString());
            EXPECT_EQ(child->parent(), parent);
            EXPECT_EQ(parent->indexOfChild(child), i);
            EXPECT_EQ(child->window(), qt);
            const QRect r = child->rect();
            // An empty rectangle has no point that could hit the child. Otherwise the centre, in
            // screen coordinates, must lead back to this direct child.
            if (!r.isEmpty()) {
                EXPECT_EQ(parent->childAt(r.center().x(), r.center().y()), child);
            }
            check(child);
        }
    };
    check(top);
    // One past the last index gives null, and an object that is no child gives -1.
    EXPECT_EQ(top->child(top->childCount()), nullptr);
    EXPECT_EQ(top->indexOfChild(top), -1);
}

TEST_F(Accessible, PressRunsTheClickListenersAsAKeyboardActivationAndTheTreeFollows) {
    QAccessibleInterface* activity = find("Movimientos");
    ASSERT_NE(activity, nullptr);
    // The id lets the test ask Qt after the rebuild whether it still knows the same object.
    const auto id = QAccessible::uniqueId(activity);
    activity->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Checked before the event loop runs again: the action calls the listener directly and, like a
    // key press, marks the click as keyboard.
    EXPECT_EQ(scene->clicks, std::vector<std::string>{"Movimientos keyboard"});
    settle();
    // The same object after the rebuild, now selected, and readers were told.
    EXPECT_EQ(QAccessible::accessibleInterface(id), activity);
    EXPECT_TRUE(activity->state().selected);
    EXPECT_FALSE(find("Mi lista")->state().selected);
    EXPECT_TRUE(saw(QAccessible::StateChanged, "Movimientos"));

    QAccessibleInterface* dividends = find("Avisos de dividendos");
    // The scene starts with dividends on, so one toggle must leave the box unchecked.
    dividends->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    settle();
    EXPECT_FALSE(dividends->state().checked);

    // Setting the focus moves the window's focus there.
    find("Mi lista")->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    settle();
    EXPECT_TRUE(find("Mi lista")->state().focused);
    EXPECT_EQ(top->focusChild(), find("Mi lista"));
    EXPECT_TRUE(saw(QAccessible::Focus, "Mi lista"));
}

TEST_F(Accessible, ElementsThatGoAwayOrComeAreAnnounced) {
    QAccessibleInterface* quote = find("SPY");
    ASSERT_NE(quote, nullptr);
    // Kept in place of the pointer, which must not be used once the element has gone; looking the
    // id up then gives null.
    const auto id = QAccessible::uniqueId(quote);
    const int before = top->childCount();
    scene->quote_shown = false;
    scene->extra = true;
    window->notify();
    settle();
    EXPECT_TRUE(saw(QAccessible::ObjectDestroyed, "SPY"));
    EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
    EXPECT_EQ(find("SPY"), nullptr);
    EXPECT_TRUE(saw(QAccessible::ObjectCreated, "Cerrar panel"));
    // The quote row leaves and the close control comes, so the number of children stays the same.
    EXPECT_EQ(top->childCount(), before);
}

} // namespace
