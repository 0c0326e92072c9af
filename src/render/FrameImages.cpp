#include "FrameImages.h"

#include <vector>

#include "platform/Fbo.h"
#include "platform/Log.h"
#include "platform/Texture.h"

using namespace cinder;

cinder::gl::Texture2dRef PassImages::texture(Image image) const
{
    if (!mPass.readsImage(image))
        CI_LOG_E(passName(mPass.kind) << " binds " << imageName(image) << ", which its plan entry does not read");
    const ImageHome& home = FrameImages::home(image);
    const gl::FboRef& target = home.target ? mApp.*home.target : nullptr;
    return target ? target->getTexture2d(home.attachment) : gl::Texture2dRef();
}

const cinder::gl::FboRef& PassImages::target(Image image) const
{
    static const gl::FboRef window;
    if (!mPass.writesImage(image))
        CI_LOG_E(passName(mPass.kind) << " targets " << imageName(image) << ", which its plan entry does not write");
    const ImageHome& home = FrameImages::home(image);
    return home.target ? mApp.*home.target : window;
}

void PassImages::drawInto(std::initializer_list<Image> images) const
{
    std::vector<GLenum> buffers;
    for (Image image : images) {
        if (!mPass.writesImage(image))
            CI_LOG_E(passName(mPass.kind) << " draws into " << imageName(image)
                                          << ", which its plan entry does not write");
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
    while (mCount > 0)
        mBinds[--mCount].reset();
}
