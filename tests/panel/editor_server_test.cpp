// The list editor against the bundled server run by node: an instrument of the server's
// catalog searched, added, dragged to the top and saved reaches the file, the watcher and the
// first row; a save that cannot reach the disk keeps the draft.
#include "src/main.h"
#include "platform/files/writer.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include "tests/panel/panel_view.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct EditorServer : PanelView {
    void start_with_server() {
        const auto key = home / ".config/wez/nubo-mcp/pet.env";
        fs::create_directories(key.parent_path());
        std::ofstream(key) << "WEZ_API_KEY=test-key\nWEZ_TEST_TIME=2026-12-16T15:00:00Z\n";
        real_watcher = true;
        open();
        ASSERT_TRUE(wait_for([&] {
            return !pet->refreshing && !pet->quotes.empty() && !pet->workspace.catalog.empty();
        })) << "the first round did not reach Pet";
    }
    // A broker instrument the server lists that the saved list does not hold.
    std::string new_instrument() {
        for (const auto& key : pet->workspace.catalog)
            if (key.starts_with("NYSE:") && std::ranges::find(pet->book.keys, key) == pet->book.keys.end()) return key;
        return {};
    }
    void type_in(std::string text) {
        pet->workspace.input = std::move(text);
        redraw();
    }
    std::string saved_file() {
        std::ifstream in(home / "config/wez/desktop-pet/watchlist.json");
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(EditorServer, AnAddedInstrumentDraggedToTheTopIsSavedWatchedAndShownFirst) {
    start_with_server();
    const std::string added = new_instrument();
    ASSERT_FALSE(added.empty()) << "the server's catalog has an instrument to add";
    const std::string ticker(book::ticker(added));
    const auto before = pet->book.keys;

    act(Action::EditList{});
    ASSERT_GE(before.size(), 3u);
    // Two rows kept, so that the whole list fits the page for the drag.
    for (std::size_t i = 2; i < before.size(); ++i) click("edit-" + before[i] + "/toggle-symbol");
    ASSERT_EQ(pet->workspace.draft, (std::vector<std::string>{before[0], before[1]}));
    click("+ Agregar");
    type_in(ticker);
    click("edit-" + added + "/toggle-symbol");
    ASSERT_EQ(pet->workspace.draft.back(), added);
    click("Ver mi lista");

    // The new last row dragged by its handle onto the first row.
    auto handle = harness.find("edit-" + added + "/reorder");
    auto first = harness.find("edit-" + before.front());
    ASSERT_TRUE(handle && first);
    const auto from = handle->centre(), to = first->centre();
    harness.mouse_move(from);
    point_at(from, true);
    harness.mouse_down(from);
    harness.mouse_move({from.x, from.y - 6}, true);
    harness.mouse_move(to, true);
    harness.mouse_up(to);
    quiet_pointer.down = false;
    harness.frame();
    ASSERT_EQ(pet->workspace.draft, (std::vector<std::string>{added, before[0], before[1]}));

    commands.reset(); // the real watcher takes the commands
    click("Guardar acá");
    settle_saves();
    EXPECT_EQ(pet->page, PanelPage::Watchlist);
    const std::string file = saved_file();
    const auto at_added = file.find('"' + added + '"'), at_old_first = file.find('"' + before.front() + '"');
    ASSERT_NE(at_added, std::string::npos) << file;
    EXPECT_LT(at_added, at_old_first) << "saved in the dragged order";
    EXPECT_EQ(file.find('"' + before[2] + '"'), std::string::npos) << "a removed row is not saved";
    EXPECT_EQ(book::Book::load().keys, (std::vector<std::string>{added, before[0], before[1]}));

    // The watcher asks for the new symbol at once, long before the next round.
    ASSERT_TRUE(wait_for([&] {
        return std::ranges::any_of(pet->quotes, [&](const watcher::Quote& q) { return q.key() == added; });
    })) << "no quote for "
        << added;
    redraw();
    const auto quote = std::ranges::find_if(pet->quotes, [&](const watcher::Quote& q) { return q.key() == added; });
    ASSERT_TRUE(quote->price_text);
    const auto row = texts("instrument-0");
    EXPECT_NE(std::ranges::find(row, ticker), row.end()) << "the first row is the added instrument";
    EXPECT_NE(std::ranges::find(row, *quote->price_text), row.end()) << "with the server's price";
}

TEST_F(EditorServer, ASaveThatCannotReachTheDiskKeepsTheDraft) {
    start_with_server();
    act(Action::EditList{});
    ASSERT_GE(pet->workspace.draft.size(), 2u);
    click("edit-" + pet->workspace.draft.front() + "/toggle-symbol");
    const auto draft = pet->workspace.draft;
    const auto saved = pet->book.keys;

    // A file where the configuration folder goes.
    const auto folder = home / "config/wez/desktop-pet";
    files::finish_saves(); // the position save of the opening writes into that folder
    fs::remove_all(folder);
    std::ofstream(folder) << "not a folder";
    click("Guardar acá");
    settle_saves();
    EXPECT_EQ(pet->page, PanelPage::ListEditor);
    EXPECT_EQ(pet->workspace.draft, draft);
    EXPECT_EQ(pet->book.keys, saved);
    EXPECT_TRUE(harness.find_text("No pude guardar la lista. Conservé tus cambios para que reintentes."));
}

} // namespace
