#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include <SDL.h>
#include <glm/gtc/type_ptr.hpp>

#include "AoMode.h"
#include "EngineHarness.h"
#include "FileBytes.h"
#include "FrameMath.h"
#include "Pictures.h"
#include "TempDir.h"
#include "character/CharacterScene.h"
#include "platform/Batch.h"
#include "platform/Fbo.h"
#include "platform/GlslProg.h"
#include "platform/Image.h"
#include "platform/Log.h"
#include "platform/Texture.h"

using namespace cinder;

namespace {

GLint internalFormat(const gl::Texture2dRef& texture) { return GLint(texture->getInternalFormat()); }

// What the timeline writes, as one frame left it.
struct ShowState {
    int scene;
    float fade, attenuation;
    std::array<bool, 7> switches;  // ray-depth flag, room frozen, the five objects
    glm::mat4 view, projection;
    std::vector<LightRecord> lights;
};

ShowState showState(const EngineProbe& probe)
{
    ShowState s{probe.sceneIndex(),
                probe.fade(),
                probe.attenuation(),
                {probe.rayDepthClearZero(), probe.roomFrozen(), probe.drawMainLight(), probe.drawSpaceShip(),
                 probe.drawMeteor(), probe.drawCharacter(), probe.drawRoom()},
                probe.camera().getViewMatrix(),
                probe.camera().getProjectionMatrix(),
                probe.lights()};
    // A swaying light's x follows the timer's seconds, which run on through a reset.
    for (LightRecord& light : s.lights)
        if (light.mode == 0)
            light.position.x = 0.0f;
    return s;
}

void expectSameShow(const ShowState& got, const ShowState& first)
{
    EXPECT_EQ(got.scene, first.scene);
    EXPECT_FLOAT_EQ(got.fade, first.fade);
    EXPECT_FLOAT_EQ(got.attenuation, first.attenuation);
    EXPECT_EQ(got.switches, first.switches);
    for (int c = 0; c < 4; ++c) {
        EXPECT_LT(glm::distance(got.view[c], first.view[c]), 1e-4f) << "view column " << c;
        EXPECT_LT(glm::distance(got.projection[c], first.projection[c]), 1e-4f) << "projection column " << c;
    }
    ASSERT_EQ(got.lights.size(), first.lights.size());
    for (std::size_t i = 0; i < got.lights.size(); ++i) {
        const LightRecord &a = got.lights[i], &b = first.lights[i];
        SCOPED_TRACE(testing::Message() << "light " << i);
        EXPECT_LT(glm::distance(a.position, b.position), 1e-4f);
        EXPECT_LT(glm::distance(a.ambient, b.ambient) + glm::distance(a.diffuse, b.diffuse) +
                      glm::distance(a.specular, b.specular),
                  1e-5f);
        EXPECT_FLOAT_EQ(a.intensity, b.intensity);
        EXPECT_FLOAT_EQ(a.radius, b.radius);
        EXPECT_FLOAT_EQ(a.volume, b.volume);
        EXPECT_EQ(a.mode, b.mode);
    }
}

// The screenshot the space key takes at a frame, beside the executable.
std::filesystem::path shotOfFrame(int frame) { return app::getAppPath() / ("frame" + std::to_string(frame) + ".png"); }

// The user's own screenshots may already sit beside the executable: a test shoots only at a frame
// whose name nothing holds yet (not even a broken link), and so never touches theirs.
bool shotNameFree(int frame)
{
    std::error_code unknown;
    return std::filesystem::symlink_status(shotOfFrame(frame), unknown).type() == std::filesystem::file_type::not_found;
}

}  // namespace

TEST(Engine, BuildsTargetsForTheWindowAndRebuildsOnASwitch)
{
    EngineRun run;
    run.size = {320, 180};
    gl::FboRef sao;
    glm::ivec2 saoSize(0);
    run.frame = [&](app::App& app, int frame) {
        EngineProbe probe(app);
        const TargetSizes s = computeTargetSizes(run.size, probe.highQuality(), probe.aoMode());
        EXPECT_EQ(probe.gBuffer()->getSize(), s.gBuffer);
        EXPECT_EQ(probe.lightBuffer()->getSize(), s.render);
        EXPECT_EQ(probe.aoTarget()->getSize(), s.ao);
        EXPECT_EQ(probe.emissive()->getSize(), s.half);
        EXPECT_EQ(probe.rays()->getSize(), s.half);
        EXPECT_EQ(probe.rayDepth()->getSize(), s.rayDepth);
        EXPECT_EQ(probe.shadowMap()->getSize(), glm::ivec2(s.shadowEdge));
        EXPECT_EQ(internalFormat(probe.gBuffer()->getTexture2d(GL_COLOR_ATTACHMENT0)), GL_RGB10_A2);
        EXPECT_EQ(internalFormat(probe.gBuffer()->getTexture2d(GL_COLOR_ATTACHMENT1)), GL_R8I);
        EXPECT_EQ(internalFormat(probe.gBuffer()->getTexture2d(GL_COLOR_ATTACHMENT2)), GL_RG16F);
        EXPECT_EQ(internalFormat(probe.gBuffer()->getTexture2d(GL_COLOR_ATTACHMENT3)), GL_RG32F);
        EXPECT_EQ(internalFormat(probe.gBuffer()->getDepthTexture()), GL_DEPTH_COMPONENT32F);
        EXPECT_EQ(internalFormat(probe.saoDepth()->getColorTexture()), GL_R32F);
        if (frame == 1) {
            probe.highQuality() = false;  // rebuilt by the next update
            return true;
        }
        if (frame == 2) {
            EXPECT_EQ(probe.lightBuffer()->getSize(), glm::ivec2(160, 90));
            sao = probe.saoDepth();
            saoSize = sao->getSize();
            probe.aoMode() = 1;  // HBAO keeps the old pyramid
            probe.highQuality() = true;
            run.clock = 0.1;
            return true;
        }
        EXPECT_EQ(probe.saoDepth(), sao);
        EXPECT_EQ(probe.saoDepth()->getSize(), saoSize);
        EXPECT_NE(probe.gBuffer()->getSize(), saoSize);  // the other targets were rebuilt
        EXPECT_NEAR(probe.camera().getFov(), 70.0f, 1e-4f);
        return false;
    };
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.firstError, GLenum(GL_NO_ERROR));
    EXPECT_EQ(run.frames, 3);
}

// Targets of a switched-off pass keep their last build; switching Rays on rebuilds its two
// targets at the sizes of now, whatever changed while it was off.
TEST(Engine, RaysSwitchedOnRebuildsItsTargetsAtTheCurrentSize)
{
    struct Case {
        const char* change;  // made with Rays off
        std::function<void(app::App&)> make;
    };
    const Case cases[] = {
        {"start", [](app::App&) {}},
        {"window size", [](app::App& app) { SDL_SetWindowSize(app.nativeWindow(), 120, 90); }},
        {"quality", [](app::App& app) { EngineProbe(app).highQuality() = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        EngineRun run;
        run.setup = [](app::App& app) { EngineProbe(app).passRays() = false; };
        gl::FboRef rays, rayDepth;  // held, so a new target cannot take their place
        run.frame = [&](app::App& app, int frame) {
            EngineProbe probe(app);
            if (frame == 1) {
                c.make(app);
                return true;
            }
            if (frame == 2) {
                rays = probe.rays();
                rayDepth = probe.rayDepth();
                probe.passRays() = true;
                return true;
            }
            const TargetSizes s = computeTargetSizes(app.getWindowSize(), probe.highQuality(), probe.aoMode());
            EXPECT_NE(probe.rays().get(), rays.get()) << "not rebuilt";
            EXPECT_NE(probe.rayDepth().get(), rayDepth.get()) << "not rebuilt";
            EXPECT_EQ(probe.rays()->getSize(), s.half);
            EXPECT_EQ(probe.rayDepth()->getSize(), s.rayDepth);
            return false;
        };
        EXPECT_EQ(run.run(), 0);
        EXPECT_EQ(run.frames, 3);
    }
}

// The window system reports a size again when it maps the window: a size the targets already
// have keeps them; a new size rebuilds them.
TEST(Engine, OnlyANewWindowSizeRebuildsTheTargets)
{
    EngineRun run;
    run.size = {160, 90};
    std::vector<gl::FboRef> held;  // held, so a new target cannot take an old one's place
    auto targets = [](const EngineProbe& probe) {
        return std::vector<gl::FboRef>{probe.gBuffer(),  probe.lightBuffer(), probe.emissive(), probe.aoTarget(),
                                       probe.saoDepth(), probe.rays(),        probe.rayDepth(), probe.shadowMap()};
    };
    auto sizeEvent = [](app::App& app) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
        event.window.windowID = SDL_GetWindowID(app.nativeWindow());
        event.window.data1 = app.getWindowSize().x;
        event.window.data2 = app.getWindowSize().y;
        SDL_PushEvent(&event);
    };
    run.frame = [&](app::App& app, int frame) {
        EngineProbe probe(app);
        const std::vector<gl::FboRef> now = targets(probe);
        if (frame == 1) {
            held = now;
            sizeEvent(app);  // handled after this frame, with the size unchanged
            return true;
        }
        if (frame == 2) {
            for (std::size_t i = 0; i < now.size(); ++i)
                EXPECT_EQ(now[i].get(), held[i].get()) << "target " << i << " rebuilt at the same size";
            SDL_SetWindowSize(app.nativeWindow(), 120, 90);
            sizeEvent(app);
            return true;
        }
        EXPECT_EQ(app.getWindowSize(), glm::ivec2(120, 90)) << "the window did not change size";
        for (std::size_t i = 0; i < now.size(); ++i)
            EXPECT_NE(now[i].get(), held[i].get()) << "target " << i << " kept at a new size";
        EXPECT_EQ(probe.lightBuffer()->getSize(), glm::ivec2(120, 90));
        return false;
    };
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.frames, 3);
}

// Every entry of the panel with exactly its shortcuts and group, and every printable key acting
// on the entry that registered it first and on nothing else: a key on an entry that must not
// have one is as wrong as a missing one.
TEST(Engine, PanelKeysReachTheMembers)
{
    struct Row {
        const char* label;
        const char* key;
        const char* group;
        const char* keyIncr = "";
        const char* keyDecr = "";
    };
    const std::vector<Row> rows = {
        // clang-format off
        {"GlobalTime", "", ""},        {"Frame rate", "", ""},      {"Fullscreen", "f", ""},
        {"Sound", "s", ""},            {"Reset Time", "R", ""},     {"Screen shot", "space", ""},
        {"Quit", "escape", ""},        {"", "", ""},                {"AO view", "o", "Draw"},
        {"Debug view", "d", "Draw"},   {"High quality", "h", "Draw"}, {"Light volume", "v", "Draw"},
        {"Pause", "p", "Draw"},        {"", "", ""},                {"Main Light", "L", ""},
        {"SpaceShip", "S", ""},        {"Meteor", "M", ""},         {"Room", "R", ""},
        {"Character", "M", ""},        {"", "", ""},                {"AO", "", "Pass", "A", "a"},
        {"AO blur", "1", "Pass"},      {"Bloom", "2", "Pass"},      {"Color", "3", "Pass"},
        {"Depth of field", "4", "Pass"}, {"Fog", "5", "Pass"},      {"FXAA", "6", "Pass"},
        {"Rays", "7", "Pass"},         {"Shadows", "8", "Pass"},
        // clang-format on
    };
    EngineRun run;
    run.frame = [&](app::App& app, int) {
        EngineProbe probe(app);
        const auto& entries = probe.params()->entries();
        EXPECT_EQ(entries.size(), rows.size());
        for (std::size_t i = 0; i < std::min(entries.size(), rows.size()); ++i) {
            SCOPED_TRACE(rows[i].label);
            EXPECT_EQ(entries[i].label, rows[i].label);
            EXPECT_EQ(entries[i].key, rows[i].key);
            EXPECT_EQ(entries[i].group, rows[i].group);
            EXPECT_EQ(entries[i].keyIncr, rows[i].keyIncr);
            EXPECT_EQ(entries[i].keyDecr, rows[i].keyDecr);
        }

        // What a key press changes: the switches and the AO mode (from the middle, so both of its
        // keys show), and Reset Time by the time it stores.
        const int aoMode = probe.aoMode();
        probe.aoMode() = 1;
        auto state = [&] {
            std::vector<std::pair<std::string, double>> values;
            for (const auto& e : entries) {
                if (e.boolTarget)
                    values.emplace_back(e.label, *e.boolTarget);
                else if (e.intTarget)
                    values.emplace_back(e.label, *e.intTarget);
            }
            values.emplace_back("Reset Time", probe.resetTime());
            return values;
        };
        auto restore = [&](const std::vector<std::pair<std::string, double>>& values) {
            for (const auto& e : entries)
                for (const auto& [label, value] : values)
                    if (label == e.label && e.boolTarget)
                        *e.boolTarget = value != 0.0;
                    else if (label == e.label && e.intTarget)
                        *e.intTarget = int(value);
        };
        for (int c = 0x21; c < 0x7f; ++c) {
            const std::string key(1, char(c));
            std::string want;
            for (const Row& row : rows)
                if (want.empty() && (key == row.key || key == row.keyIncr || key == row.keyDecr))
                    want = row.label;
            run.clock = 10.0 + c;  // Reset Time stores the clock
            const auto before = state();
            app.dispatchKey({char32_t(c), app::KeyEvent::Unknown});
            const auto after = state();
            std::string changed;
            for (std::size_t i = 0; i < before.size(); ++i)
                if (before[i].second != after[i].second)
                    changed += (changed.empty() ? "" : ", ") + before[i].first;
            EXPECT_EQ(changed, want) << "key " << key;
            restore(before);
        }
        probe.aoMode() = aoMode;

        // The keys at work, the shared ones among them: only the entry added first answers.
        auto press = [&](char c) { app.dispatchKey({char32_t(c), app::KeyEvent::Unknown}); };
        const bool meteor = probe.drawMeteor(), room = probe.drawRoom(), character = probe.drawCharacter();
        run.clock = 3.0;
        press('M');
        EXPECT_NE(probe.drawMeteor(), meteor);
        EXPECT_EQ(probe.drawCharacter(), character);  // shares M, added later
        press('R');
        EXPECT_EQ(probe.drawRoom(), room);  // R is Reset Time's
        EXPECT_FLOAT_EQ(probe.resetTime(), 3.0f);
        press('a');
        EXPECT_EQ(probe.aoMode(), 1);
        press('A');
        press('A');
        EXPECT_EQ(probe.aoMode(), 2);
        const bool sound = probe.sound();
        press('s');
        EXPECT_NE(probe.sound(), sound);
        const bool ship = probe.drawSpaceShip();
        press('S');
        EXPECT_NE(probe.drawSpaceShip(), ship);
        press('p');
        EXPECT_TRUE(probe.paused());
        app.dispatchKey({0, app::KeyEvent::Escape});
        EXPECT_TRUE(app.isQuitRequested());
        return true;  // escape ends the loop
    };
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.frames, 1);
}

// The show's clock starts at the first frame, however long the timer ran before and during
// start-up; "Reset Time" (R) starts it again from the next frame on.
TEST(Engine, ShowClockStartsAtTheFirstFrameAndResetTimeRestartsIt)
{
    EngineRun run;
    run.clock = 500.0;                                  // the timer has run before the engine starts
    run.setup = [&](app::App&) { run.clock = 512.0; };  // and start-up took its time
    struct Step {
        double clock;    // the timer during the frame
        float demoTime;  // the show's time it draws
        int scene;
        bool pressReset = false;
    };
    const std::vector<Step> steps = {
        {512.0, 0.0f, 0},        {514.5, 2.5f, 0}, {562.0, 50.0f, 9},
        {563.0, 51.0f, 9, true}, {564.0, 1.0f, 0}, {610.0, 47.0f, 9},
    };
    run.frame = [&](app::App& app, int frame) {
        EngineProbe probe(app);
        const Step& step = steps[std::size_t(frame - 1)];
        SCOPED_TRACE(step.clock);
        EXPECT_NEAR(probe.demoTime(), step.demoTime, 1e-3f);
        EXPECT_EQ(probe.sceneIndex(), step.scene);
        if (step.pressReset)
            app.dispatchKey({U'R', app::KeyEvent::Unknown});
        if (std::size_t(frame) == steps.size())
            return false;
        run.clock = steps[std::size_t(frame)].clock;
        return true;
    };
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.frames, int(steps.size()));
}

// Reset Time restarts the show, not only its clock: after a reset the timeline's state at each
// show time equals the state the first pass had then.
TEST(Engine, ResetTimeReplaysTheShowAsItFirstPlayed)
{
    // A time in every scene, around its set-up frame; R pressed after the frames marked: at the
    // show's end, on a frame whose set-up raised the ray-depth flag, and while scene 1 turns the
    // camera.
    const std::vector<double> show = {0, 5, 10, 41, 60, 101, 110, 126, 146, 176, 191, 196, 227, 266, 311, 330};
    const std::vector<std::pair<double, std::vector<double>>> passes = {
        {330, show}, {330, show}, {41, {0, 5, 10, 41}}, {110, {0, 5, 10, 41, 60, 101, 110}}, {-1, {0, 5, 10}}};
    std::vector<std::pair<double, bool>> steps;
    for (const auto& [resetAt, times] : passes)
        for (double t : times)
            steps.emplace_back(t, t == resetAt);

    std::map<double, ShowState> firstPass;
    double base = 1000.0;
    EngineRun run;
    run.clock = base;
    run.frame = [&](app::App& app, int frame) {
        EngineProbe probe(app);
        const auto [time, reset] = steps[std::size_t(frame - 1)];
        SCOPED_TRACE(testing::Message() << "frame " << frame << ", show time " << time);
        EXPECT_NEAR(probe.demoTime(), time, 1e-3);
        const ShowState state = showState(probe);
        if (const auto first = firstPass.find(time); first == firstPass.end())
            firstPass.emplace(time, state);
        else
            expectSameShow(state, first->second);
        if (reset) {
            app.dispatchKey({U'R', app::KeyEvent::Unknown});
            base = run.clock;
        }
        if (std::size_t(frame) == steps.size())
            return false;
        run.clock = base + steps[std::size_t(frame)].first;
        return true;
    };
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.frames, int(steps.size()));
}

// Before the first frame the show has not started: Reset Time then moves only the clock, and
// the show plays as it would have.
TEST(Engine, ResetTimeBeforeTheFirstFrameOnlyMovesTheClock)
{
    const std::vector<double> times = {0, 5, 41};
    std::vector<std::vector<ShowState>> shows;
    for (const bool press : {false, true}) {
        SCOPED_TRACE(press ? "R before the first frame" : "no reset");
        const double base = 300.0;
        EngineRun run;
        run.clock = base - 20.0;
        run.setup = [&](app::App& app) {
            run.clock = base;
            if (press) {
                app.dispatchKey({U'R', app::KeyEvent::Unknown});
                EXPECT_EQ(EngineProbe(app).resetTime(), float(base));
            }
        };
        std::vector<ShowState> show;
        run.frame = [&](app::App& app, int frame) {
            EngineProbe probe(app);
            EXPECT_NEAR(probe.demoTime(), times[std::size_t(frame - 1)], 1e-3);
            show.push_back(showState(probe));
            if (std::size_t(frame) == times.size())
                return false;
            run.clock = base + times[std::size_t(frame)];
            return true;
        };
        EXPECT_EQ(run.run(), 0);
        ASSERT_EQ(show.size(), times.size());
        shows.push_back(show);
    }
    for (std::size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "show time " << times[i]);
        expectSameShow(shows[1][i], shows[0][i]);
    }
}

// The first frame of the show, and the first after Reset Time, is drawn with the fade the first
// scene opens with: black. With Color off the timeline never fades, and both show the picture.
TEST(Engine, AShowOpensOnItsFirstScenesFade)
{
    for (const bool color : {true, false}) {
        SCOPED_TRACE(color ? "Color on" : "Color off");
        EngineRun run;
        run.size = {96, 54};
        run.setup = [&](app::App& app) { EngineProbe(app).passColor() = color; };
        std::vector<double> shown;
        run.frame = [&](app::App& app, int frame) {
            shown.push_back(brightness(app.copyWindowSurface()));
            if (frame == 3)
                app.dispatchKey({U'R', app::KeyEvent::Unknown});
            run.clock = 30.0;  // the whole picture (the fade lags a frame); after R, 0 s
            return frame < 4;
        };
        EXPECT_EQ(run.run(), 0);
        ASSERT_EQ(shown.size(), 4u);
        EXPECT_GT(shown[2], 2.0) << "nothing shown at 30 s";
        if (color) {
            EXPECT_EQ(shown[0], 0.0) << "the show's first frame";
            EXPECT_EQ(shown[3], 0.0) << "the first frame after R";
        } else {
            EXPECT_GT(shown[0], 2.0) << "the show's first frame";
            EXPECT_GT(shown[3], 2.0) << "the first frame after R";
        }
    }
}

// After the window changes shape, a camera reset gives the camera the window's new aspect ratio,
// not the start camera's: the timeline's (scene 9's set-up, the start camera's 60 degrees) and
// Reset Time's, which also takes the field of view of the AO mode of then.
TEST(Engine, ACameraResetTakesTheAspectRatioOfTheResizedWindow)
{
    struct Case {
        const char* reset;
        int aoMode;  // from the resize on
        bool pressReset;
        double clock;  // of the frame after the reset
        int scene;
    };
    const Case cases[] = {
        {"scene 9's set-up", AoSao, false, 41.0, 9},
        {"Reset Time", AoNone, true, 15.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reset);
        EngineRun run;
        run.size = {160, 90};
        run.frame = [&](app::App& app, int frame) {
            EngineProbe probe(app);
            if (frame == 1) {
                SDL_SetWindowSize(app.nativeWindow(), 120, 90);
                probe.aoMode() = c.aoMode;
                run.clock = 10.0;
                return true;
            }
            if (frame == 2) {
                if (c.pressReset)
                    app.dispatchKey({U'R', app::KeyEvent::Unknown});
                run.clock = c.clock;
                return true;
            }
            EXPECT_EQ(probe.sceneIndex(), c.scene);
            EXPECT_NEAR(app.getWindowAspectRatio(), 4.0f / 3.0f, 1e-6f) << "the window did not change shape";
            EXPECT_NEAR(probe.camera().getAspectRatio(), 4.0f / 3.0f, 1e-6f);
            EXPECT_NEAR(probe.camera().getFov(), 60.0f, 1e-4f);
            return false;
        };
        EXPECT_EQ(run.run(), 0);
        EXPECT_EQ(run.frames, 3);
    }
}

TEST(Engine, ScreenshotGoesBesideTheExecutableWhateverTheWorkingDirectory)
{
    const auto previous = std::filesystem::current_path();
    const TempDir elsewhere("trellume-shot-cwd");
    // The demo opens its character from the working directory: take it along.
    std::filesystem::copy_file("robot.FBX", elsewhere / "robot.FBX", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::current_path(elsewhere.path());
    std::filesystem::path shot;
    Surface8u window;
    EngineRun run;
    run.frame = [&](app::App& app, int frame) {
        if (frame < 3) {
            run.clock += 0.5;
            return true;
        }
        if (!shotNameFree(frame))
            return true;
        window = app.copyWindowSurface();
        app.dispatchKey({U' ', app::KeyEvent::Space});
        app.dispatchKey({U' ', app::KeyEvent::Space});  // same frame: same name
        shot = shotOfFrame(frame);
        return false;
    };
    EXPECT_EQ(run.run(), 0);
    std::filesystem::current_path(previous);
    ASSERT_TRUE(std::filesystem::exists(shot)) << shot;
    EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / shot.filename()));
    ASSERT_FALSE(fileBytes(shot).empty());
    const Surface8u saved = loadPicture(shot);
    std::filesystem::remove(shot);
    ASSERT_EQ(saved.getWidth(), window.getWidth());
    ASSERT_EQ(saved.getHeight(), window.getHeight());
    EXPECT_TRUE(std::equal(saved.getData(), saved.getData() + std::size_t(saved.getWidth()) * saved.getHeight() * 4,
                           window.getData()));
}

TEST(Engine, AScreenshotThatCannotBeWrittenIsLoggedWithItsReasonNotFatal)
{
    // Root writes into any folder, so the causes are made otherwise.
    struct Case {
        const char* what;
        void (*block)(const std::filesystem::path& shot);
        const char* reason;
    };
    const Case cases[] = {
        {"a folder in the way", [](const std::filesystem::path& shot) { std::filesystem::create_directories(shot); },
         "Is a directory"},
        {"a full disk", [](const std::filesystem::path& shot) { std::filesystem::create_symlink("/dev/full", shot); },
         "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineRun run;
        std::filesystem::path shot;
        run.frame = [&](app::App& app, int frame) {
            if (!shotNameFree(frame))
                return true;
            shot = shotOfFrame(frame);
            c.block(shot);
            app.dispatchKey({U' ', app::KeyEvent::Space});
            return false;
        };
        std::vector<cinder::log::Record> records;
        auto previous = cinder::log::setSink([&](const cinder::log::Record& r) { records.push_back(r); });
        EXPECT_EQ(run.run(), 0);
        cinder::log::setSink(previous);
        ASSERT_FALSE(shot.empty());
        std::error_code ignored;
        std::filesystem::remove_all(shot, ignored);  // only the test's own blocker
        int logged = 0;
        for (const auto& r : records) {
            if (r.level != cinder::log::Level::Error || r.text.find("screenshot") == std::string::npos)
                continue;
            ++logged;
            EXPECT_NE(r.text.find(shot.string()), std::string::npos) << r.text;
            EXPECT_NE(r.text.find(c.reason), std::string::npos) << r.text;
        }
        EXPECT_EQ(logged, 1);
    }
}

TEST(Engine, PauseFreezesObjectsAndLightsButNotTheClock)
{
    EngineRun run;
    glm::vec3 anchor, lightPosition;
    float time = 0;
    run.frame = [&](app::App& app, int frame) {
        EngineProbe probe(app);
        if (frame < 3) {
            run.clock = 41.0 + frame;  // the ship flies from 40 s on
            return true;
        }
        if (frame == 3) {
            probe.paused() = true;
            run.clock = 45.0;
            return true;
        }
        if (frame == 4) {
            anchor = probe.shipAnchor();
            lightPosition = probe.lights().back().getPosition();
            time = probe.demoTime();
            run.clock = 47.0;
            return true;
        }
        EXPECT_EQ(probe.shipAnchor(), anchor);
        EXPECT_EQ(probe.lights().back().getPosition(), lightPosition);
        EXPECT_GT(probe.demoTime(), time);
        return false;
    };
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.firstError, GLenum(GL_NO_ERROR));
}

TEST(Engine, ShowRunsThroughEveryScene)
{
    // One frame every few seconds from the start to after the end, at a tiny size.
    EngineRun run;
    run.size = {96, 54};
    std::vector<int> scenes;
    double brightest = 0;
    run.frame = [&](app::App& app, int) {
        EngineProbe probe(app);
        if (scenes.empty() || scenes.back() != probe.sceneIndex())
            scenes.push_back(probe.sceneIndex());
        brightest = std::max(brightest, brightness(app.copyWindowSurface()));
        run.clock += 2.3;  // never lands exactly on a scene border
        return run.clock < 362.0;
    };
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.firstError, GLenum(GL_NO_ERROR));
    const std::vector<int> order = {0, 9, 1, 2, 7, 3, 4, 5, 6, 8};
    EXPECT_EQ(scenes, order);
    EXPECT_GT(brightest, 2.0);  // something was shown
}

TEST(Engine, WithoutTheTimelineFromTheStartTheWindowIsNotBlack)
{
    // The timeline is the only writer of the fade; with Color off, or the grid on, from the first
    // frame it never runs, and the window still shows the chain's image or the grid.
    struct Case {
        const char* label;
        const char* value;
    };
    for (const Case& c : {Case{"Color", "false"}, Case{"Debug view", "true"}}) {
        SCOPED_TRACE(c.label);
        EngineRun run;
        run.size = {96, 54};
        double shown = -1;
        run.setup = [&](app::App& app) { EXPECT_TRUE(EngineProbe(app).params()->setValue(c.label, c.value)); };
        run.frame = [&](app::App& app, int frame) {
            run.clock += 0.5;
            if (frame < 3)
                return true;
            shown = brightness(app.copyWindowSurface());
            return false;
        };
        EXPECT_EQ(run.run(), 0);
        EXPECT_GT(shown, 2.0);
    }
}

TEST(Engine, UniformRefreshUsesTheTargetSizes)
{
    EngineRun run;
    run.size = {320, 180};
    run.frame = [&](app::App& app, int) {
        EngineProbe probe(app);
        auto value = [](const gl::BatchRef& batch, const char* name, int count) {
            const GLuint program = batch->getGlslProg()->getHandle();
            std::vector<float> v(static_cast<std::size_t>(count));
            glGetUniformfv(program, glGetUniformLocation(program, name), v.data());
            return v;
        };
        // SAO, high quality: G-buffer 384x216 with a 32x18 border; rays 160x90.
        EXPECT_EQ(value(probe.fxaaBatch(), "uPixel", 2), (std::vector<float>{1 / 320.0f, 1 / 180.0f}));
        EXPECT_EQ(value(probe.fxaaBatch(), "Fade", 1)[0], probe.fade());
        EXPECT_EQ(value(probe.rayScatterBatch(), "uWindowSize", 2), (std::vector<float>{160, 90}));
        const auto offset = value(probe.rayScatterBatch(), "uOffset", 2);
        EXPECT_NEAR(offset[0], 32 * 160 / 384.0f, 1e-4f);
        EXPECT_NEAR(offset[1], 18 * 90 / 216.0f, 1e-4f);
        EXPECT_EQ(value(probe.dofBatch(), "uWindowSize", 2), (std::vector<float>{384, 216}));
        EXPECT_NEAR(value(probe.dofBatch(), "uAspect", 1)[0], 320 / 180.0f, 1e-6f);
        EXPECT_EQ(value(probe.colorBatch(4), "iResolution", 3), (std::vector<float>{320, 180, 1}));
        return false;
    };
    EXPECT_EQ(run.run(), 0);
}

TEST(Engine, EverySwitchCombinationDrawsWithoutGlError)
{
    // Each frame flips one more switch; the ship, meteor and rays are all on screen at 135 s.
    const std::vector<std::pair<const char*, const char*>> settings = {
        // clang-format off
        {"AO", "None"},   {"AO", "HBAO"},         {"AO blur", "false"}, {"AO", "SAO"},
        {"Bloom", "false"}, {"Rays", "false"},    {"Rays", "true"},     {"Fog", "false"},
        {"Depth of field", "false"}, {"Color", "false"}, {"FXAA", "false"}, {"Shadows", "false"},
        {"High quality", "false"}, {"Light volume", "true"}, {"AO view", "true"}, {"Debug view", "true"},
        {"Main Light", "false"}, {"Debug view", "false"}, {"AO view", "false"},
        // clang-format on
    };
    EngineRun run;
    run.size = {96, 54};
    std::size_t next = 0;
    run.frame = [&](app::App& app, int) {
        if (run.clock < 135.0) {
            run.clock = std::min(run.clock + 15.0, 135.0);
            return true;
        }
        EXPECT_EQ(run.firstError, GLenum(GL_NO_ERROR)) << "after " << (next ? settings[next - 1].first : "start");
        if (next == settings.size())
            return false;
        EXPECT_TRUE(EngineProbe(app).params()->setValue(settings[next].first, settings[next].second));
        ++next;
        return true;
    };
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(next, settings.size());
    EXPECT_EQ(run.firstError, GLenum(GL_NO_ERROR));
}

TEST(Engine, TheCharacterReachesTheGBufferInFrontOfTheStartCamera)
{
    // With the timeline off the start camera, looking up toward -z, sees the robot floating ahead of it.
    auto coveredPixels = [](const gl::FboRef& gBuffer) {
        const gl::Texture2dRef depth = gBuffer->getDepthTexture();
        std::vector<float> values(std::size_t(depth->getWidth()) * std::size_t(depth->getHeight()));
        glGetTextureImage(depth->getId(), 0, GL_DEPTH_COMPONENT, GL_FLOAT, GLsizei(values.size() * sizeof(float)),
                          values.data());
        return std::count_if(values.begin(), values.end(), [](float d) { return d < 1.0f; });
    };
    EngineRun run;
    run.size = {160, 90};
    long without = -1, with = -1;
    run.setup = [](app::App& app) {
        EngineProbe probe(app);
        probe.params()->setValue("Color", "false");
        probe.params()->setValue("Room", "false");
    };
    run.frame = [&](app::App& app, int frame) {
        EngineProbe probe(app);
        if (frame == 1) {
            without = coveredPixels(probe.gBuffer());
            probe.params()->setValue("Character", "true");
            return true;
        }
        with = coveredPixels(probe.gBuffer());
        return false;
    };
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.firstError, GLenum(GL_NO_ERROR));
    EXPECT_EQ(without, 0);  // nothing else there
    EXPECT_GT(with, 100);
}

TEST(Engine, CharacterOnWithoutACharacterSceneSkipsItsDraws)
{
    EngineRun run;
    run.size = {160, 90};
    run.setup = [](app::App& app) {
        EngineProbe probe(app);
        probe.params()->setValue("Color", "false");
        probe.params()->setValue("Character", "true");
        probe.params()->setValue("Shadows", "true");
        probe.characterScene().reset();
    };
    int frames = 0;
    run.frame = [&](app::App&, int frame) {
        frames = frame;
        return frame < 3;
    };
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.firstError, GLenum(GL_NO_ERROR));
    EXPECT_EQ(frames, 3);
}
