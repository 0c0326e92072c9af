#pragma once
// A float RGBA picture with the few drawing operations the stand-in pictures need:
// anti-aliased text (stb_truetype), lines, rings, boxes, blur and export to 8 bits.
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace assetgen {

struct Canvas {
    int width = 0, height = 0;
    std::vector<glm::vec4> pixels;  // row 0 is the top row

    Canvas(int w, int h) : width(w), height(h), pixels(std::size_t(w) * h, glm::vec4(0, 0, 0, 0)) {}
    glm::vec4& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }
    const glm::vec4& at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }

    // Paints colour with the given coverage (0..1) "over" the pixel; alpha keeps the coverage.
    void blend(int x, int y, const glm::vec3& colour, float coverage);

    // 8-bit rows, top row first, with 3 or 4 channels.
    std::vector<unsigned char> bytes(int channels) const;
};

class Font {
public:
    // Returns null (after a message) when the file cannot be read or is no font.
    static std::unique_ptr<Font> load(const std::string& path);
    ~Font();

    enum class Align { Left, Centre, Right };
    struct Style {
        float pixelHeight = 64.0f;  // height of the em square in picture rows
        float squeeze = 1.0f;       // horizontal scale; slides are stretched wider on screen
        float tracking = 0.0f;      // extra space between letters, in em
        glm::vec3 colour{1.0f};
        Align align = Align::Centre;
    };
    // Draws one line of ASCII text with its baseline at y; x is the left, centre or right end.
    void draw(Canvas& c, const std::string& text, float x, float y, const Style& s) const;
    float width(const std::string& text, const Style& s) const;

private:
    Font() = default;
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Shapes, all anti-aliased over one pixel.
void drawLine(Canvas& c, glm::vec2 a, glm::vec2 b, float thickness, const glm::vec3& colour);
void drawRing(Canvas& c, glm::vec2 centre, float radius, float thickness, const glm::vec3& colour,
              float squeeze = 1.0f);
void drawPolygonOutline(Canvas& c, glm::vec2 centre, float radius, int sides, float rotation, float thickness,
                        const glm::vec3& colour, float squeeze = 1.0f);
void fillRect(Canvas& c, glm::vec2 lo, glm::vec2 hi, const glm::vec3& colour, float coverage = 1.0f);

// Adds a soft halo: the picture plus `strength` times its blur of the given radius.
void addGlow(Canvas& c, int radius, float strength);

}  // namespace assetgen
