/*
 * Lists the built-in pictures, each with its resource id, resource label and the app member that
 * receives its texture. Start-up walks kTextures in order to fill those members, and byId later
 * finds a loaded texture by picture id.
 */
#pragma once
// The pictures built into the executable, in load order, with the member each one fills.
#include <array>

#include "TrellumeEngineApp.h"

// member is a pointer to a data member, so one table can fill distinct fields of any
// TrellumeEngineApp through app.*member.
struct TextureSpec {
    int id;
    const char* label;
    cinder::gl::Texture2dRef TrellumeEngineApp::*member;
};

struct TextureTable {
    // The ids are not ascending (218 is sixth), because the entries follow load order. byId scans
    // linearly, so lookup does not depend on this order.
    static constexpr std::array<TextureSpec, 18> kTextures{{
        {201, "texture/cyborgbody_female_G.png", &TrellumeEngineApp::mCharacterTextureG},
        {202, "texture/DRAVOK.jpg", &TrellumeEngineApp::mImageTexture202},
        {203, "texture/earth.png", &TrellumeEngineApp::mEarthTexture},
        {204, "texture/credit2.png", &TrellumeEngineApp::mCreditsTexture},
        {205, "texture/greetings.png", &TrellumeEngineApp::mGreetingsTexture},
        {218, "texture/clear.png", &TrellumeEngineApp::mClearTexture},
        {206, "texture/intro2b.png", &TrellumeEngineApp::mIntroTexture2b},
        {207, "texture/intro3.png", &TrellumeEngineApp::mIntroTexture3},
        {208, "texture/intro4.png", &TrellumeEngineApp::mIntroTexture4},
        {209, "texture/intro5.png", &TrellumeEngineApp::mIntroTexture5},
        {210, "texture/intro6.png", &TrellumeEngineApp::mIntroTexture6},
        {211, "texture/intro7.png", &TrellumeEngineApp::mIntroTexture7},
        {216, "texture/intro8.png", &TrellumeEngineApp::mIntroTexture8},
        {217, "texture/intro8b.png", &TrellumeEngineApp::mIntroTexture8b},
        {212, "texture/ai.png", &TrellumeEngineApp::mImageTexture212},
        {213, "texture/logotulvek.png", &TrellumeEngineApp::mLogoTexture},
        {214, "texture/kelvaro.png", &TrellumeEngineApp::mImageTexture214},
        {215, "texture/title.png", &TrellumeEngineApp::mTitleTexture},
    }};

    // The texture loaded from picture id; an empty reference for an unknown id.
    static const cinder::gl::Texture2dRef& byId(const TrellumeEngineApp& app, int id)
    {
        // A function-local static lets an unknown id still return a reference. That reference is
        // to an empty texture, not to a temporary.
        static const cinder::gl::Texture2dRef none;
        for (const TextureSpec& spec : kTextures)
            if (spec.id == id)
                return app.*spec.member;
        // Reached only when no entry has the id. A duplicated id would return the first match.
        return none;
    }
};
