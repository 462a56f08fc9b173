#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
uniform mat4 modelViewProjection;
out vec2 texCoord;
void main() {
    texCoord = uv;
    gl_Position = modelViewProjection * vec4(position, 1.0);
}
