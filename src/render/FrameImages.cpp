// The bind path of the passes: every image through its plan entry and the image table.
#include "FrameImages.h"

#include <vector>

#include "platform/Fbo.h"
#include "platform/Log.h"
#include "platform/Texture.h"

using namespace cinder;

namespace {

// The plan and the pass have drifted apart; the frame goes on as the pass asked.
void reportUnlisted(const FramePass& pass, const char* action, Image image, const char* list)
{
    CI_LOG_E(passName(pass.kind) << " " << action << " " << imageName(image) << ", which its plan entry does not "
                                 << list);
}

}  // namespace

const cinder::gl::FboRef& PassImages::holder(Image image) const
{
    // The empty static reference stands for the window, whose home has no target member, so
    // callers always get a valid reference.
    static const gl::FboRef window;
    const ImageHome& home = FrameImages::home(image);
    // home.target points to a member, so the reference returned is the app's own FboRef.
    return home.target ? mApp.*home.target : window;
}

cinder::gl::Texture2dRef PassImages::texture(Image image) const
{
    if (!mPass.readsImage(image))
        reportUnlisted(mPass, "binds", image, "read");
    const gl::FboRef& target = holder(image);
    // For the window, the target is empty, so this returns an empty texture.
    return target ? target->getTexture2d(FrameImages::home(image).attachment) : gl::Texture2dRef();
}

const cinder::gl::FboRef& PassImages::target(Image image) const
{
    if (!mPass.writesImage(image))
        reportUnlisted(mPass, "targets", image, "write");
    return holder(image);
}

glm::ivec2 PassImages::size(Image image) const
{
    const gl::FboRef& target = holder(image);
    // The window has no target, so its size is the window size converted to pixels.
    return target ? target->getSize() : app::toPixels(mApp.getWindowSize());
}

void PassImages::drawInto(std::initializer_list<Image> images) const
{
    std::vector<GLenum> buffers;
    for (Image image : images) {
        if (!mPass.writesImage(image))
            reportUnlisted(mPass, "draws into", image, "write");
        // Attachments are listed in the order given, so the n-th image here receives the program's
        // n-th output.
        buffers.push_back(FrameImages::home(image).attachment);
    }
    gl::drawBuffers(buffers);
}

ScopedImages::ScopedImages(const PassImages& images, std::initializer_list<At> bindings)
{
    for (const At& at : bindings)
        mBinds.at(mCount++).emplace(images.texture(at.image), at.unit);
}

ScopedImages::~ScopedImages()
{
    // Released last-bound first, so each scope restores the binding that stood before it.
    while (mCount > 0)
        mBinds[--mCount].reset();
}
