/* stb_image's implementation for the Windows build of quarnmark, which has
   no shared libstb to link: the tool reads BMP pictures with it. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include <stb_image.h>
